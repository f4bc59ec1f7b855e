// internal_failure: ends the process on an internal consistency failure: a
// platform library that fails where it cannot fail short of being broken
// (hashing, HMAC, its own initialisation) or the operating system's random
// source. A message "vesk: <what> failed" on standard error, then exit
// status 101; the request being served gets no reply.
#pragma once

namespace vesk_crypto {

[[noreturn]] void internal_failure(const char* what);

}  // namespace vesk_crypto
