#!/usr/bin/env bash
# Many large request bodies at once against the service (see README.md,
# "body-flood.sh"): starts nodrix (--power=dry-run, a temporary data folder,
# a free loopback port) and runs bench/body_flood.py against it, which posts
# CONNECTIONS bodies of MIB MiB at once to checkOnline.do (open without
# log-in) and reports the service's resident memory before, at its peak and
# after. The service is stopped by pid at the end.
#
#   bench/body-flood.sh [CONNECTIONS MIB TARGET]      default 600 4 /nodrix/checkOnline.do
#   BUILD_DIR=other/build bench/body-flood.sh         a tree built before (nothing is built)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${BUILD_DIR:-}" ]; then
  scripts/build.sh nodrix nodrixctl >/dev/null
fi
BUILD=${BUILD_DIR:-build}
NODRIX=$BUILD/service/nodrix
NODRIXCTL=$BUILD/tools/nodrixctl/nodrixctl

data=$(mktemp -d)
pid=""
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$data"
}
trap stop EXIT

ctl() { "$NODRIXCTL" --data-dir "$data" "$@"; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ctl config set server.port "$port" >/dev/null

DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/nodrix-bench-bus \
  "$NODRIX" /PATH "$data" --power=dry-run >/dev/null 2>&1 &
pid=$!
started=""
for _ in $(seq 300); do
  if started=$(ctl config get web.server.start.port 2>/dev/null) &&
     curl -s -o /dev/null "http://127.0.0.1:$started/nodrix/checkOnline.do"; then
    break
  fi
  started=""
  sleep 0.1
done
[ -n "$started" ] || { echo "the service did not start" >&2; exit 1; }

python3 bench/body_flood.py "$started" "$pid" "$@"
