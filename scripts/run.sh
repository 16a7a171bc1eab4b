#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds the
# programs (build/service/nodrix, build/tools/nodrixctl/nodrixctl and the tray
# helper build/helper/NodrixHelper), and runs the service in the foreground.
# Arguments go to nodrix. Without a --power option (or NODRIX_POWER) the safe
# dry-run backend is used: power actions are only written to power-actions.log.
#   scripts/run.sh --data-dir /tmp/nodrix-try
#   scripts/run.sh --data-dir /var/lib/nodrix --power=system   (real power actions)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --run
# Every program of the product; the tests need what only testing installs.
NODRIX_TESTS=OFF scripts/build.sh nodrix nodrixctl NodrixHelper

args=("$@")
chosen="${NODRIX_POWER:-}"
for arg in "$@"; do
  case "$arg" in --power | --power=*) chosen=yes ;; esac
done
[ -n "$chosen" ] || args+=(--power=dry-run)
exec build/service/nodrix "${args[@]}"  # --power=dry-run unless the caller chose
