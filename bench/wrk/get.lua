-- Workload 1: GET one card by a random seeded identifier.
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

function init(args) seed_thread() end

function request()
  return wrk.format("GET", "/pumtra/pumtra/" .. card_id(math.random(0, cards - 1)))
end
