-- Workload 2b: the first page of a random well's cards in a random 36-day
-- window of 2024, newest first, ten cards of about 49 (the total comes in
-- the Count header).
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

function init(args) seed_thread() end

function request()
  local from = 1704067200 + math.random(0, 320) * 86400  -- a day of 2024, UTC
  local doc = string.format('{"filter":{"well_id":"W%d","time":{"$gte":"%s","$lte":"%s"}},' ..
    '"sort":{"time":-1},"limit":10,"skip":0}', math.random(0, 99),
    os.date("!%Y-%m-%d %H:%M:%S", from), os.date("!%Y-%m-%d %H:%M:%S", from + 36 * 86400 - 1))
  return wrk.format("GET", "/pumtra/pumtra?query=" .. url_encode(doc))
end
