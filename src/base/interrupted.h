// retry_interrupted: a system call that a signal interrupted (it failed with
// EINTR) is made again; any other outcome is the caller's.
#pragma once

#include <cerrno>

namespace vesk_crypto {

// Calls `call` until it does not fail with EINTR and returns its last result;
// errno is left as that call set it.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace vesk_crypto
