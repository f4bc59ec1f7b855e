#!/usr/bin/env bash
# The fuzzing step of CI: every libFuzzer target runs its seed corpus
# (fuzz/corpus/<target>) and then a short, fixed number of mutated inputs with
# a fixed seed, so that a reader of untrusted bytes that crashes, leaks, hangs
# or breaks a round trip on known inputs fails the build. Needs clang; builds
# into build/fuzz-regression (VESK_FUZZ_BUILD to change it).
# Usage: scripts/fuzz-regression.sh [RUNS]   (default 2000 inputs per target)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-2000}"
build="${VESK_FUZZ_BUILD:-build/fuzz-regression}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON \
  -DVESK_BUILD_FUZZ=ON -DVESK_WERROR=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF -DVESK_BUILD_DICTATION=OFF >/dev/null
# Every target the build defines (fuzz/CMakeLists.txt keeps the list).
mapfile -t targets <"$build/fuzz/targets.txt"
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  # The first folder takes new inputs, so the seeds in the repository stay put.
  if ! "$build/fuzz/fuzz_$target" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
      -artifact_prefix="$scratch/" "$scratch/$target" "fuzz/corpus/$target" >"$scratch/log" 2>&1; then
    tail -n 40 "$scratch/log"
    echo "fuzz regression: fuzz_$target failed"
    exit 1
  fi
  echo "fuzz regression: fuzz_$target passed $runs runs"
done
