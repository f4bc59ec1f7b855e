/*
 * Reports the failed part on standard error, flushed first because _Exit runs no exit handlers,
 * then exits with status 101.
 */
#include "base/internal_failure.h"

#include <cstdio>
#include <cstdlib>

namespace vesk_crypto {

void internal_failure(const char* what) {
  std::fprintf(stderr, "vesk: %s failed\n", what);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace vesk_crypto
