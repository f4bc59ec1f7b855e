// internal_failure: ends the process when a platform library fails at an
// operation over memory that cannot fail short of a broken library (HMAC,
// hashing). Such a failure is an internal consistency failure: a message on
// standard error, then exit status 101.
#pragma once

namespace vesk_crypto::hpke {

[[noreturn]] void internal_failure(const char* what);

}  // namespace vesk_crypto::hpke
