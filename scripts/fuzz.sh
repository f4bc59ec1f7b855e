#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for a given time each.
# Usage: scripts/fuzz.sh SECONDS [TARGET...]   (TARGET: json_value, base64, ...;
# all targets when none is named). Builds with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz (VESK_FUZZ_BUILD to change it).
# New inputs go to build/fuzz/corpus/<target> (the seeds in fuzz/corpus stay
# as they are); a crash, leak or timeout stops the target and leaves its input
# in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}"
shift
build="${VESK_FUZZ_BUILD:-build/fuzz}"
targets=("$@")

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON \
  -DVESK_BUILD_FUZZ=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF -DVESK_BUILD_DICTATION=OFF >/dev/null
# All targets the build defines when none is named (fuzz/CMakeLists.txt keeps the list).
[ "${#targets[@]}" -eq 0 ] && mapfile -t targets <"$build/fuzz/targets.txt"
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
      "$build/corpus/$target" "fuzz/corpus/$target" 2>"$build/artifacts/$target/log"; then
    echo "fuzz_$target FAILED: see $build/artifacts/$target/log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/artifacts/$target/log" || true
done
exit "$status"
