#!/usr/bin/env bash
# Load measurement of HTTPS (see README.md, "https-load.sh"). Starts nodrix
# (--power=dry-run, a temporary data folder, HTTPS on free loopback ports) and,
# for reference, Debian's nginx with an ssl server block serving the same
# documents folder with the certificate and key the service made; runs wrk
# (keep-alive) against the same static file over HTTPS on both, and over HTTP
# on the service. Prints one table and the ratio of the two HTTPS rates. Both
# servers are stopped by pid at the end.
#
#   bench/https-load.sh          WRK_DURATION=10s WRK_THREADS=2 WRK_CONNECTIONS=32
set -euo pipefail
cd "$(dirname "$0")/.."

# THREADS, CONNECTIONS, DURATION and measure().
source bench/wrk-measure.sh
STATIC=/nodrix/css/nodrix.css

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
scripts/build.sh nodrix nodrixctl >/dev/null

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# data, ctl, start_nodrix and its stop at the end.
source bench/nodrix-service.sh
ctl config set server.https true >/dev/null
ctl config set server.https.port "$(free_port)" >/dev/null
start_nodrix "$STATIC"
https_port=$(ctl config get web.server.https.port)
[ "$https_port" != 0 ] || { echo "the service does not serve HTTPS (see $data/server.log)" >&2; exit 1; }

# start_nginx, stop_nginx, nginx_url.
source bench/nginx-reference.sh
stop() {
  stop_nginx
  stop_nodrix
}
trap stop EXIT
start_nginx "$(realpath "${BUILD_DIR:-build}/web")" "$STATIC" "$data/tls/server.crt" "$data/tls/server.key"
# The same bytes from both, or the comparison means nothing.
cmp <(curl -sk "https://127.0.0.1:$https_port$STATIC") <(curl -sk "$nginx_url$STATIC")

echo "wrk -t$THREADS -c$CONNECTIONS -d$DURATION on $(nproc) cores, $STATIC ($(stat -c %s "${BUILD_DIR:-build}/web$STATIC") bytes)"
printf '%-22s %12s %10s %10s %7s\n' "target" "requests/s" "latency" "p99" "errors"
declare -A rates
for entry in "nodrix HTTPS|https://127.0.0.1:$https_port$STATIC" \
             "nginx HTTPS|$nginx_url$STATIC" \
             "nodrix HTTP|http://127.0.0.1:$started$STATIC"; do
  name=${entry%%|*}
  read -r rate avg p99 errors < <(measure "${entry#*|}")
  rates[$name]=$rate
  printf '%-22s %12s %10s %10s %7s\n' "$name" "$rate" "$avg" "$p99" "$errors"
done
python3 -c "print('static file over HTTPS, nodrix / nginx: %.2f' % (${rates[nodrix HTTPS]} / ${rates[nginx HTTPS]}))"
python3 -c "print('nodrix, HTTPS / HTTP: %.2f' % (${rates[nodrix HTTPS]} / ${rates[nodrix HTTP]}))"
