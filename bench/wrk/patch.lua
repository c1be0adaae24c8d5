-- Workload 4: PATCH three fields of a random seeded card.
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

local count = 0
local headers = {["Content-Type"] = "application/json"}

function init(args) seed_thread() end

function request()
  count = count + 1
  local body = string.format('{"cc1":5.5,"balance":0.9,"zdjg":"patched %d-%d"}', tid, count)
  return wrk.format("PATCH", "/pumtra/pumtra/" .. card_id(math.random(0, cards - 1)), headers,
    body)
end
