#!/usr/bin/env bash
# The idle cost of many switches in the running service (see README.md,
# "switch-idle.sh"). Starts nodrix (--power=dry-run, a temporary data folder,
# a free loopback port) once without switches and once with COUNT switches of
# mixed kinds (a quarter each: a time of day twelve hours away, a process that
# does not run, a ping to 127.0.0.1, a battery level), lets each settle, then
# reads its threads, resident memory and CPU time from /proc over SECONDS.
# The service is stopped by pid after each measurement.
#
#   bench/switch-idle.sh [COUNT SECONDS]      # default 1000 60
#   BUILD_DIR=other/build bench/switch-idle.sh   # a tree built before; nothing is built
set -euo pipefail
cd "$(dirname "$0")/.."

count=${1:-1000}
seconds=${2:-60}
settle=15
[ -n "${BUILD_DIR:-}" ] || scripts/build.sh nodrix nodrixctl >/dev/null

# The switches as the service stores them under "switch-data".
switch_list() {
  python3 - "$1" <<'EOF'
import datetime, json, sys
later = (datetime.datetime.now() + datetime.timedelta(hours=12)).strftime("%H:%M:%S")
conditions = [
    {"condition": 1, "hour": later},
    {"condition": 2, "process": "nodrix-bench-absent", "processRunning": False},
    {"condition": 4, "pingTime": 30, "pingHost": "127.0.0.1"},
    {"condition": 6, "battertLevel": 1},
]
print(json.dumps([{"id": i, "name": "Switch %d" % i, "action": 1, "paused": False,
                   "version": 0, "sync": False,
                   "period": {"period": 0, "startDate": "", "endDate": "", "days": ""},
                   "cond": conditions[i % 4]} for i in range(1, int(sys.argv[1]) + 1)]))
EOF
}

# "threads rss_kB cpu_ticks" of a process.
sample() {
  local threads rss
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$1/status")
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status")
  echo "$threads $rss $(awk '{print $14 + $15}' "/proc/$1/stat")"
}

measure() {
  local switches=$1
  (
    source bench/nodrix-service.sh
    # Too long for one argument: into the plain file, then encrypted in place.
    if [ "$switches" -ne 0 ]; then
      switch_list "$switches" >"$data/switches.json"
      ctl decrypt nodrix.cfg | python3 -c "
import json, sys
config = json.load(sys.stdin)
config['switch-data'] = json.load(open(sys.argv[1]))
print(json.dumps(config))" "$data/switches.json" >"$data/nodrix.cfg.plain"
      mv "$data/nodrix.cfg.plain" "$data/nodrix.cfg"
      ctl encrypt nodrix.cfg >/dev/null
    fi
    start_nodrix /nodrix/login.do
    sleep "$settle"
    read -r _ _ cpu_before <<<"$(sample "$pid")"
    local peak_threads=0 peak_rss=0 threads rss cpu
    for _ in $(seq "$seconds"); do
      sleep 1
      read -r threads rss cpu <<<"$(sample "$pid")"
      ((threads > peak_threads)) && peak_threads=$threads
      ((rss > peak_rss)) && peak_rss=$rss
    done
    local hz
    hz=$(getconf CLK_TCK)
    python3 -c "
switches, threads, peak_threads, rss, peak_rss, cpu, seconds, hz = $switches, $threads, $peak_threads, $rss, $peak_rss, $((cpu - cpu_before)), $seconds, $hz
print('%6d switches: %5d threads (peak %d), RSS %.1f MB (peak %.1f MB), CPU %.2f %% of a core over %d s'
      % (switches, threads, peak_threads, rss / 1024, peak_rss / 1024, 100.0 * cpu / hz / seconds, seconds))"
  )
}

measure 0
measure "$count"
