#!/usr/bin/env bash
# Load measurement of the web interface of the service (see README.md,
# "web-app-load.sh"). Starts nodrix (--power=dry-run, a temporary data folder
# with an administrator and ten switches, a free loopback port), logs in once
# and runs wrk against the log-in page, the dashboard's resources.js and the
# dashboard, and, for reference, the style sheet served by the same server.
# The service is stopped by pid at the end.
#
#   bench/web-app-load.sh        WRK_DURATION=10s WRK_THREADS=2 WRK_CONNECTIONS=32
set -euo pipefail
cd "$(dirname "$0")/.."

# THREADS, CONNECTIONS, DURATION and measure().
source bench/wrk-measure.sh

for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
scripts/build.sh nodrix nodrixctl >/dev/null

# data, ctl, start_nodrix and its stop at the end.
source bench/nodrix-service.sh
# The administrator as the settings page stores it (hash of password + salt).
hash=$(python3 -c 'import hashlib; print(hashlib.sha256(b"bench-password42").hexdigest().upper())')
ctl config set nodrix.settings \
  "{\"user.name\": \"bench\", \"user.passw\": \"$hash\", \"user.salt\": 42, \"login.required\": true}"
switches=$(python3 -c '
import json
print(json.dumps([{"id": i, "name": "Switch %d" % i, "action": i % 3, "paused": False,
                   "version": 0, "sync": False,
                   "period": {"period": 0, "startDate": "", "endDate": "", "days": ""},
                   "cond": {"condition": 1, "hour": "03:%02d:00" % i}} for i in range(1, 11)]))')
ctl config set switch-data "$switches"

start_nodrix /nodrix/login.do
base="http://127.0.0.1:$started/nodrix"

# One log-in, as the page does it; its session cookie serves the logged-in pages.
cookie=$(PYTHONPATH=tests/e2e python3 -c '
import sys
from nodrix_e2e import WebClient
client = WebClient(int(sys.argv[1]))
answer = client.login("bench", "bench-password")
assert answer.status == 302 and answer.location().endswith("dashboard.do"), answer
print("; ".join(f"{k}={v}" for k, v in client.cookies.items()))' "$started")
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: $cookie" "$base/dashboard.do")" = 200 ] ||
  { echo "the log-in did not open the dashboard" >&2; exit 1; }


echo "wrk -t$THREADS -c$CONNECTIONS -d$DURATION on $(nproc) cores"
printf '%-34s %12s %10s %10s %7s %10s\n' "target" "requests/s" "latency" "p99" "errors" "vs static"
reference=""
for entry in "static style sheet (reference)|$base/css/nodrix.css|" \
             "log-in page|$base/login.do|" \
             "resources.js.do?p=dashboard|$base/resources.js.do?p=dashboard|$cookie" \
             "dashboard.do|$base/dashboard.do|$cookie"; do
  IFS='|' read -r name url with_cookie <<<"$entry"
  args=()
  [ -n "$with_cookie" ] && args=(-H "Cookie: $with_cookie")
  read -r rate avg p99 errors < <(measure "$url" "${args[@]}")
  reference=${reference:-$rate}
  ratio=$(python3 -c "print('%.2f' % ($rate / $reference))")
  printf '%-34s %12s %10s %10s %7s %10s\n' "$name" "$rate" "$avg" "$p99" "$errors" "$ratio"
done
