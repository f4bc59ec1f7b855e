#include "base/os_entropy.h"

#include "base/internal_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace vesk_crypto {

namespace {

[[noreturn]] void entropy_failure() { internal_failure("the operating system's random source"); }

}  // namespace

void os_entropy_or_exit(std::uint8_t* out, std::size_t size) {
  if (size > 256) entropy_failure();
#if defined(__linux__)
  // getrandom returns the full request for sizes up to 256 once the pool is
  // initialised; an interrupted call is retried.
  for (;;) {
    ssize_t got = getrandom(out, size, 0);
    if (got == static_cast<ssize_t>(size)) return;
    if (got < 0 && errno == EINTR) continue;
    entropy_failure();
  }
#else
  if (getentropy(out, size) != 0) entropy_failure();
#endif
}

}  // namespace vesk_crypto
