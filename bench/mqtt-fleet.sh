#!/usr/bin/env bash
# A fleet of dry-run services on one MQTT broker (see README.md,
# "mqtt-fleet.sh"): memory per service, broker CPU, command round trips.
# Needs a Release tree (BUILD_DIR, default build) and Debian's mosquitto.
#
#   bench/mqtt-fleet.sh [SERVICES WAVES QUIET_SECONDS]      default 100 3 60
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export NODRIX_BIN=$BUILD_DIR/service/nodrix NODRIXCTL_BIN=$BUILD_DIR/tools/nodrixctl/nodrixctl
exec python3 bench/mqtt_fleet.py "${1:-100}" "${2:-3}" "${3:-60}"
