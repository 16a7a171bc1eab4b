#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test that can run here:
# each libFuzzer target for a short, bounded time, then the unit and
# end-to-end tests in an ASan + UBSan tree and in the Release tree, then builds
# the Debian packages and checks them without installing them. Ends with the
# time each stage took and CTest's summary of each tree.
#   scripts/test.sh                 the full run (what CI runs)
#   scripts/test.sh --tsan          the unit tests under ThreadSanitizer instead
#   scripts/test.sh --package-only  only the packages, built and checked
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# ccache's hits and misses of this run alone (the cache in the home folder is
# shared by every tree and clone on this machine).
if command -v ccache >/dev/null; then
  CCACHE_STATSLOG=$(mktemp)
  export CCACHE_STATSLOG
fi

jobs=$(nproc)
report=()  # one line per stage: name, time, outcome
summaries=()

# stage NAME COMMAND...: runs one stage and notes how long it took.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  local seconds=$((SECONDS - start))
  report+=("$(printf '%-14s %3dm%02ds  %s' "$name" $((seconds / 60)) $((seconds % 60)) \
    "$([ $status -eq 0 ] && echo ok || echo FAILED)")")
  return $status
}

finish() {
  local status=$?
  echo
  echo "== stage times"
  printf '%s\n' "${report[@]}"
  printf '%-14s %3dm%02ds\n' total $((SECONDS / 60)) $((SECONDS % 60))
  # ccache 4.7 crashes on an empty log (nothing was compiled).
  if [ -s "${CCACHE_STATSLOG:-}" ]; then
    ccache --show-log-stats | awk '/^ *Hits:/ { hits = $2 } /^ *Misses:/ { misses = $2 }
      END { printf "ccache         %d hits, %d misses\n", hits, misses }'
  fi
  rm -f "${CCACHE_STATSLOG:-}"
  [ ${#summaries[@]} -eq 0 ] || printf '%s\n' "${summaries[@]}"
  exit "$status"
}
trap finish EXIT

# run_ctest TREE [CTEST ARGS...]: CTest's summary line is repeated at the end.
run_ctest() {
  local log status=0
  log=$(mktemp)
  (cd "$1" && ctest --output-on-failure -j "$jobs" "${@:2}") 2>&1 | tee "$log" || status=$?
  summaries+=("$1: $(grep -E "tests passed|tests failed" "$log" | tail -1 || echo "no CTest summary")")
  rm -f "$log"
  return $status
}

# scripts/package.sh prints the path of each .deb last, one a line.
packages() {
  local printed debs
  printed=$(scripts/package.sh) || return 1
  mapfile -t debs < <(tail -n 2 <<<"$printed")
  /usr/bin/python3 tests/package/check_packages.py "${debs[@]}"
}

if [ "${1:-}" = "--package-only" ]; then
  stage "packages" packages
  exit 0
fi

if [ "${1:-}" = "--tsan" ]; then
  stage "tsan build" scripts/build.sh --tsan
  # TSan needs the address-space layout it was built for.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" stage "tsan tests" run_ctest build-tsan -LE e2e
  exit 0
fi

FUZZ_SECONDS=${NODRIX_FUZZ_SECONDS:-20}
fuzz_all() {
  local fuzzer work status seeds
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
      return 1
    fi
    grep -E "^Done [0-9]+ runs" "$work/log" || true
    rm -rf "$work"
  done
}
stage "fuzz build" scripts/build.sh --fuzz
stage "fuzzing" fuzz_all

stage "asan build" scripts/build.sh --asan
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
  stage "asan tests" run_ctest build-asan

stage "release build" scripts/build.sh
stage "release tests" run_ctest build
stage "packages" packages
