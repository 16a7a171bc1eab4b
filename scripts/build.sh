#!/usr/bin/env bash
# Configures and builds one tree, with compiler warnings as errors.
#   scripts/build.sh                 Release (-O3, as packagers build) in build/: every target
#   scripts/build.sh --asan          ASan + UBSan in build-asan/: what CTest runs
#   scripts/build.sh --tsan          ThreadSanitizer in build-tsan/: what CTest runs
#   scripts/build.sh --fuzz          clang in build-fuzz/: libFuzzer targets, and every library
#                                    and program (for clang's checks, -Wthread-safety)
# Arguments after the option are passed to ninja instead of the tree's default
# targets (for example `scripts/build.sh nodrix service_test`).
# NODRIX_TESTS=OFF configures the tree without the tests and benchmarks, whose
# packages only testing installs (scripts/run.sh does that).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
settings=(-DCMAKE_BUILD_TYPE=Release -DNODRIX_WERROR=ON -DNODRIX_SANITIZE=)
targets=(all)
case "${1:-}" in
  --asan | --tsan)
    [ "$1" = --asan ] && sanitizer=address || sanitizer=thread
    dir=build-${1#--}
    settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODRIX_WERROR=ON "-DNODRIX_SANITIZE=$sanitizer")
    targets=(test_programs)
    shift ;;
  --fuzz)
    dir=build-fuzz
    settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODRIX_WERROR=ON -DNODRIX_SANITIZE=fuzzer)
    targets=(fuzzers production)
    # Read only when the tree is first configured.
    export CXX=clang++
    shift ;;
esac
[ $# -eq 0 ] || targets=("$@")
settings+=("-DNODRIX_TESTS=${NODRIX_TESTS:-ON}")

# (Re)configure a new tree, or one configured before with other settings
# (an older script's tree, or a plain cmake run in the same folder).
configured() {
  [ -f "$dir/build.ninja" ] || return 1
  local setting name
  for setting in "${settings[@]}"; do
    setting=${setting#-D}
    name=${setting%%=*}
    grep -qx "$name:[A-Z]*=${setting#*=}" "$dir/CMakeCache.txt" || return 1
  done
}
if ! configured; then
  cmake -S . -B "$dir" -G Ninja "${settings[@]}" >/dev/null
fi
ninja -C "$dir" "${targets[@]}"
