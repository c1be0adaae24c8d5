-- A list that no index serves: a regular expression on the well name, so the
-- database scans the whole table and counts it. The query document is
-- {"filter":{"well_name":{"$regex":"zz"}},"limit":10}.
dofile(os.getenv("BENCH_LUA_DIR") .. "/common.lua")

local path = "/pumtra/pumtra?query=" ..
  "%7B%22filter%22%3A%7B%22well_name%22%3A%7B%22%24regex%22%3A%22zz%22%7D%7D%2C%22limit%22%3A10%7D"

function request()
  return wrk.format("GET", path)
end
