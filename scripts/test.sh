#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test that can run here:
# unit and end-to-end tests in a normal build and in an ASan + UBSan build,
# then each libFuzzer target for a short, bounded time.
#   scripts/test.sh           the full run (what CI runs)
#   scripts/test.sh --tsan    the unit tests under ThreadSanitizer instead
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_ctest() {
  (cd "$1" && ctest --output-on-failure -j "$jobs" "${@:2}")
}

if [ "${1:-}" = "--tsan" ]; then
  scripts/build.sh --tsan
  # TSan needs the address-space layout it was built for.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build-tsan -LE e2e
  exit 0
fi

FUZZ_SECONDS=${NODRIX_FUZZ_SECONDS:-20}
scripts/build.sh --fuzz
for fuzzer in build-fuzz/fuzzers/*; do
  [ -x "$fuzzer" ] && [ -f "$fuzzer" ] || continue
  work=$(mktemp -d)
  mkdir "$work/corpus"
  seeds=()
  [ -d "$fuzzer.seeds" ] && seeds=("$fuzzer.seeds")
  echo "== fuzzing $(basename "$fuzzer") for ${FUZZ_SECONDS}s"
  status=0
  "$fuzzer" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -artifact_prefix="$work/" \
    "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -40 "$work/log"
    echo "fuzzer $(basename "$fuzzer") failed; artifacts in $work" >&2
    exit 1
  fi
  grep -E "^Done [0-9]+ runs" "$work/log" || true
  rm -rf "$work"
done

scripts/build.sh --asan
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
  run_ctest build-asan

scripts/build.sh
run_ctest build
