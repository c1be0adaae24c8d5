-- Workload 3: POST a new full-size card with an identifier of its own
-- ("8" + 2-digit thread + 16-digit counter).
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

local body_tail
local count = 0
local headers = {["Content-Type"] = "application/json"}

function init(args)
  body_tail = read_file(os.getenv("BENCH_BODY")):sub(2)
end

function request()
  count = count + 1
  local body = string.format('{"id":"8%02d%016d",', tid, count) .. body_tail
  return wrk.format("POST", "/pumtra/pumtra", headers, body)
end
