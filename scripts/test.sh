#!/usr/bin/env bash
# Command 2 of the README: installs missing packages, builds everything and runs
# the whole test suite; then, unless VESK_SKIP_SANITIZERS=1, builds with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite again
# (and the file-lock tests built with gcc under the same sanitizers);
# then, unless VESK_SKIP_FUZZ=1, runs every fuzz target briefly on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs="$(nproc)"
# A build directory of its own: the options below stay out of build/release,
# which command 1 builds as the product.
# Debug information is kept to line tables in both test builds: reports and
# sanitizer traces still name file and line, and the builds take about a
# quarter less time.
scripts/build.sh test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DVESK_REFUSAL_REPORT=ON -DVESK_WERROR=ON
ctest --test-dir build/test --output-on-failure --parallel "$jobs" --timeout 900
# The product program never carries the tests' refusal report.
if grep -q VESK_REFUSAL_FD build/test/src/vesk-desktop-crypto; then
  echo "build/test/src/vesk-desktop-crypto carries the refusal report" >&2
  exit 1
fi

if [ "${VESK_SKIP_SANITIZERS:-0}" != "1" ]; then
  CC=clang CXX=clang++ scripts/build.sh sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DVESK_SANITIZE=ON -DVESK_BUILD_BENCH=OFF -DVESK_WERROR=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" --timeout 1800
  # The file-lock tests again, built with gcc at -O2: a lock wait that reaches
  # its deadline cancels a thread, and gcc's AddressSanitizer lays out that
  # thread's stack otherwise than clang's.
  CC=gcc CXX=g++ cmake -S . -B build/sanitize-gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON \
    -DVESK_BUILD_BENCH=OFF -DVESK_BUILD_DICTATION=OFF -DVESK_WERROR=ON >/dev/null
  cmake --build build/sanitize-gcc --parallel "$jobs" --target test_file_lock
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build/sanitize-gcc/tests/test_file_lock
fi

# The readers of untrusted bytes on their fuzzing corpora (clang, libFuzzer).
if [ "${VESK_SKIP_FUZZ:-0}" != "1" ]; then
  scripts/fuzz-regression.sh
fi
echo "All tests passed."
