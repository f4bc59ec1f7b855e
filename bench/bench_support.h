// bench_support.h: what every benchmark program shares. `check` unwraps a
// Result or Status, and `fail` ends the program: "<program>: <what> failed" on
// standard error and exit status 1, where <program> is the bench_<name> that
// bench/CMakeLists.txt passes as VESK_BENCH_NAME. Elapsed times come from the
// steady clock.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/result.h"

#ifndef VESK_BENCH_NAME
#error "VESK_BENCH_NAME names the benchmark program (set in bench/CMakeLists.txt)"
#endif

namespace vesk_bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s: %s failed\n", VESK_BENCH_NAME, what);
  std::exit(1);
}

template <class T>
T check(vesk_crypto::Result<T> result, const char* what) {
  if (!result.ok()) fail(what);
  return std::move(result).value();
}

inline void check(const vesk_crypto::Status& status, const char* what) {
  if (!status.ok()) fail(what);
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace vesk_bench
