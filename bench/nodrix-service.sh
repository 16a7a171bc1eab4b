# Sourced by the load scripts that measure the service itself: sets data (a
# temporary data folder with "server.port" on a free loopback port) and ctl
# (nodrixctl on it), and stops the service by pid and removes the folder when
# the script ends. start_nodrix PATH starts nodrix (--power=dry-run) once the
# script has configured the folder, waits until PATH answers, and sets pid and
# started (the port). BUILD_DIR names a tree built before.
NODRIX=${BUILD_DIR:-build}/service/nodrix
NODRIXCTL=${BUILD_DIR:-build}/tools/nodrixctl/nodrixctl

data=$(mktemp -d)
pid=""
stop_nodrix() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$data"
}
trap stop_nodrix EXIT

ctl() { "$NODRIXCTL" --data-dir "$data" "$@"; }
ctl config set server.port \
  "$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')" \
  >/dev/null

start_nodrix() {
  local path=$1
  # No system bus: the dry-run service has no power backend to reach.
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/nodrix-bench-bus \
    "$NODRIX" /PATH "$data" --power=dry-run >/dev/null 2>&1 &
  pid=$!
  started=""
  for _ in $(seq 300); do
    if started=$(ctl config get web.server.start.port 2>/dev/null) &&
       curl -s -o /dev/null "http://127.0.0.1:$started$path"; then
      return
    fi
    started=""
    sleep 0.1
  done
  echo "the service did not start" >&2
  exit 1
}
