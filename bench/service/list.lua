-- One list request, repeated: SEARCH (raw UTF-8) and PAGE from the environment.
local function enc(s)
  return (s:gsub("[^%w%-%._~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "SearchText=" .. enc(os.getenv("SEARCH") or "") .. "&CurrentPage=" .. (os.getenv("PAGE") or "1") ..
           "&PassCode=" .. enc(os.getenv("CODE"))
