#!/usr/bin/env bash
# Load measurement of the web server framework (see README.md, "web-load.sh").
# Starts the demo application and, for reference, Debian's nginx serving the
# same documents folder, each on a loopback port of its own, and runs wrk
# against: a static file, a JSON action and a tag-rendered page of the demo
# (both run on the I/O thread), the same two actions on a worker thread, and
# the same static file from nginx. Prints one table and the ratio of the
# two static-file rates. Both servers are stopped by pid at the end.
#
#   bench/web-load.sh            WRK_DURATION=10s WRK_THREADS=2 WRK_CONNECTIONS=32
set -euo pipefail
cd "$(dirname "$0")/.."

# THREADS, CONNECTIONS, DURATION and measure(); start_demo, stop_demo, DOCROOT.
source bench/wrk-measure.sh
source bench/demo-server.sh
STATIC=/static/site.css

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

# start_nginx, stop_nginx, nginx_url.
source bench/nginx-reference.sh
work=$(mktemp -d)
stop() {
  stop_demo
  stop_nginx
  rm -rf "$work"
}
trap stop EXIT
start_demo "$work/demo.out"
start_nginx "$DOCROOT" "$STATIC"

echo "wrk -t$THREADS -c$CONNECTIONS -d$DURATION on $(nproc) cores"
printf '%-34s %12s %10s %10s %7s\n' "target" "requests/s" "latency" "p99" "errors"
declare -A rates
for entry in "demo static file|http://127.0.0.1:$demo_port$STATIC" \
             "demo JSON action|http://127.0.0.1:$demo_port/demo/status.do" \
             "demo tag-rendered page|http://127.0.0.1:$demo_port/demo/page.do" \
             "demo JSON action on a worker|http://127.0.0.1:$demo_port/demo/workerStatus.do" \
             "demo tag page on a worker|http://127.0.0.1:$demo_port/demo/workerPage.do" \
             "nginx static file|$nginx_url$STATIC"; do
  name=${entry%%|*}
  read -r rate avg p99 errors < <(measure "${entry#*|}")
  rates[$name]=$rate
  printf '%-34s %12s %10s %10s %7s\n' "$name" "$rate" "$avg" "$p99" "$errors"
done
python3 -c "print('static file, demo / nginx: %.2f' % (${rates[demo static file]} / ${rates[nginx static file]}))"
