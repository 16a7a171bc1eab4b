#!/usr/bin/env bash
# Installs what is missing, builds, and runs the service in the foreground.
# Arguments go to nodrix. Without a --power option the safe dry-run backend
# is used: power actions are only written to power-actions.log.
#   scripts/run.sh --data-dir /tmp/nodrix-try
#   scripts/run.sh --data-dir /var/lib/vantiro-nodrix --power=system   (real power actions)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh nodrix

args=("$@")
case " $* " in
  *" --power="*) ;;
  *) args+=(--power=dry-run) ;;
esac
exec build/service/nodrix "${args[@]}"  # --power=dry-run unless the caller chose
