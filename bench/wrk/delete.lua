-- Workload 5: DELETE the cards that workload 3 created. The identifiers come
-- one a line from $BENCH_IDS; thread t of $BENCH_THREADS takes every t-th.
-- Once its share is used up, a thread asks for a path that answers 404
-- without touching the database, and stops when each of its connections has
-- had such a request (so every delete has been answered). The rate counts
-- the 200 answers over the time from the first request to the last 200.
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

local ids = {}
local next_id = 1
local idle = 0
local per_thread = math.ceil(tonumber(os.getenv("BENCH_CONNECTIONS")) /
  tonumber(os.getenv("BENCH_THREADS")))
started, last_ok, ok, failed = 0, 0, 0, 0

function init(args)
  local nthreads = tonumber(os.getenv("BENCH_THREADS"))
  local n = 0
  for line in io.lines(os.getenv("BENCH_IDS")) do
    if n % nthreads == tid then ids[#ids + 1] = line end
    n = n + 1
  end
end

function request()
  if started == 0 then started = now_us() end
  local id = ids[next_id]
  if id == nil then
    idle = idle + 1
    if idle > 2 * per_thread then wrk.thread:stop() end
    return wrk.format("GET", "/bench-share-used-up")
  end
  next_id = next_id + 1
  return wrk.format("DELETE", "/pumtra/pumtra/" .. id)
end

function response(status, headers, body)
  if status == 200 then
    ok = ok + 1
    last_ok = now_us()
  elseif status ~= 404 then
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local first, last, n, bad = nil, 0, 0, 0
  for _, t in ipairs(bench_threads) do
    local s = t:get("started")
    if s > 0 and (first == nil or s < first) then first = s end
    if t:get("last_ok") > last then last = t:get("last_ok") end
    n = n + t:get("ok")
    bad = bad + t:get("failed")
  end
  local duration = (first and last > first) and (last - first) or summary.duration
  local e = summary.errors
  io.write(string.format("RESULT %d %d %d %d %d %d\n", n + bad, duration,
    latency:percentile(50), latency:percentile(99), bad,
    e.connect + e.read + e.write + e.timeout))
end
