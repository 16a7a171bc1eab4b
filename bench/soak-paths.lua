-- wrk script of soak.sh: cycles through a static file, a JSON action and a
-- tag-rendered page of the demo, the two actions both on the I/O thread and
-- on a worker.
local paths = {"/static/site.css", "/demo/status.do", "/demo/page.do",
               "/demo/workerStatus.do", "/demo/workerPage.do"}
local next = 0
request = function()
  next = next % #paths + 1
  return wrk.format("GET", paths[next])
end
