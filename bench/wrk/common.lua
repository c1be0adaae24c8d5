-- Shared by the workload scripts of scripts/bench: a number per wrk thread
-- (the global `tid`, 0-based), a random seed of its own, a monotonic clock,
-- URL encoding, and one summary line that scripts/bench reads:
--   RESULT <requests> <duration_us> <p50_us> <p99_us> <non_2xx_3xx> <socket_errors>
local ffi = require("ffi")
ffi.cdef [[
  typedef struct { long tv_sec; long tv_nsec; } bench_timespec;
  int clock_gettime(int clock, bench_timespec* ts);
]]
local clock_now = ffi.new("bench_timespec")

bench_threads = {}

function setup(thread)
  thread:set("tid", #bench_threads)
  bench_threads[#bench_threads + 1] = thread
end

function now_us()
  ffi.C.clock_gettime(1, clock_now)  -- CLOCK_MONOTONIC
  return tonumber(clock_now.tv_sec) * 1e6 + tonumber(clock_now.tv_nsec) / 1e3
end

function seed_thread()
  math.randomseed(tid * 7919 + 17)
end

function card_id(i)
  return string.format("17040672%011d", i)
end

-- `s` with every byte but letters, digits and "-_.~" percent-encoded, for a
-- query parameter.
function url_encode(s)
  return (s:gsub("[^%w%-_%.~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

function read_file(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %d %d %d %d %d %d\n", summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(99), e.status,
    e.connect + e.read + e.write + e.timeout))
end

cards = tonumber(os.getenv("BENCH_CARDS") or "100000")
