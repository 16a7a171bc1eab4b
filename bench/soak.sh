#!/usr/bin/env bash
# Soak of the web server framework (see README.md, "soak.sh"): wrk against
# the demo application for a long time (a static file, a JSON action and a
# tag-rendered page in turn, the actions both on the I/O thread and on a
# worker) while the demo's resident memory is sampled
# every 30 s. Prints the samples and wrk's totals; the demo is stopped by
# pid at the end.
#
#   bench/soak.sh            SOAK_DURATION=600 (seconds) WRK_THREADS=2 WRK_CONNECTIONS=32
set -euo pipefail
cd "$(dirname "$0")/.."

SOAK_DURATION=${SOAK_DURATION:-600}
# THREADS, CONNECTIONS; start_demo, stop_demo.
source bench/wrk-measure.sh
source bench/demo-server.sh
work=$(mktemp -d)
trap 'stop_demo; rm -rf "$work"' EXIT
start_demo "$work/demo.out"

rss() { awk '/^VmRSS:/ {print int($2 / 1024)}' "/proc/$demo_pid/status"; }
echo "RSS before: $(rss) MB"
wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SOAK_DURATION}s" --latency -s bench/soak-paths.lua \
  "http://127.0.0.1:$demo_port" >"$work/wrk.out" &
wrk_pid=$!
elapsed=0
while kill -0 "$wrk_pid" 2>/dev/null && [ "$elapsed" -lt "$((SOAK_DURATION + 60))" ]; do
  sleep 30
  elapsed=$((elapsed + 30))
  echo "RSS after ${elapsed} s: $(rss) MB"
done
wait "$wrk_pid"
grep -E "requests in|Requests/sec|Socket errors|Non-2xx|99%" "$work/wrk.out"
echo "RSS at the end: $(rss) MB"
