#!/usr/bin/env bash
# Connection load on the web server framework (see README.md,
# "connection-load.sh"): starts the demo application on a loopback port and
# runs bench/connection_load.py against it (idle keep-alive and slow-header
# connections, fresh requests timed meanwhile, memory and threads of the
# process, waiting long polls). The demo is stopped by pid at the end.
#
#   bench/connection-load.sh [IDLE SLOW FRESH POLLS]      default 1000 300 500 50
set -euo pipefail
cd "$(dirname "$0")/.."

# start_demo, stop_demo.
source bench/demo-server.sh
work=$(mktemp -d)
trap 'stop_demo; rm -rf "$work"' EXIT
start_demo "$work/demo.out"

python3 bench/connection_load.py "$demo_port" "$demo_pid" "$@"
