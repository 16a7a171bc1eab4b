# Sourced by the load scripts: start_demo builds and starts webserver-demo on
# a free loopback port (documents of webserver/demo/docroot) and sets
# demo_pid and demo_port; stop_demo stops it by pid.
DOCROOT=$(pwd)/webserver/demo/docroot
demo_pid=""
demo_port=""

start_demo() {
  local out=$1
  scripts/build.sh webserver-demo >/dev/null
  # The demo prints its port as its first line.
  "${BUILD_DIR:-build}/webserver/demo/webserver-demo" --port 0 --docroot "$DOCROOT" >"$out" &
  demo_pid=$!
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  demo_port=$(head -n 1 "$out")
  [ -n "$demo_port" ] || { echo "the demo did not start" >&2; exit 1; }
}

stop_demo() {
  [ -z "$demo_pid" ] || { kill "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; }
  demo_pid=""
}
