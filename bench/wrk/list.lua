-- Workload 2: the list of a random well in 2024, newest first, ten cards after
-- the first hundred (the total comes in the Count header).
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

function init(args) seed_thread() end

function request()
  local doc = string.format('{"filter":{"well_id":"W%d","time":{"$gte":"2024-01-01 00:00:00",' ..
    '"$lte":"2024-12-31 23:59:59"}},"sort":{"time":-1},"limit":10,"skip":100}',
    math.random(0, 99))
  return wrk.format("GET", "/pumtra/pumtra?query=" .. url_encode(doc))
end
