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
# data, ctl, start_nodrix and its stop at the end.
source bench/nodrix-service.sh
start_nodrix /nodrix/checkOnline.do

python3 bench/body_flood.py "$started" "$pid" "$@"
