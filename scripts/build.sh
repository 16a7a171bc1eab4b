#!/usr/bin/env bash
# Configures and builds one tree.
#   scripts/build.sh                 normal build in build/
#   scripts/build.sh --asan          ASan + UBSan build in build-asan/
#   scripts/build.sh --tsan          ThreadSanitizer build in build-tsan/
#   scripts/build.sh --fuzz          clang libFuzzer targets in build-fuzz/
# Extra arguments after the option are passed to ninja (for example a target).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
target=()
case "${1:-}" in
  --asan) dir=build-asan; args+=(-DNODRIX_SANITIZE=address); shift ;;
  --tsan) dir=build-tsan; args+=(-DNODRIX_SANITIZE=thread); shift ;;
  --fuzz)
    dir=build-fuzz
    args+=(-DNODRIX_SANITIZE=fuzzer -DCMAKE_CXX_COMPILER=clang++)
    target=(fuzzers)
    shift ;;
esac

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
ninja -C "$dir" "${target[@]}" "$@"
