// CryptoError: the one error of the cryptographic core and the device database.
// Three values in one byte, no text, no payload. The host maps each value to one
// fixed reply message by its number.
#pragma once

#include <cstdint>

namespace vesk_crypto {

enum class CryptoError : std::uint8_t {
  // Malformed, out-of-bounds or unauthenticated input; a library failure.
  Invalid = 0,
  // Well-formed input about the wrong party (pins, senders, recipients).
  Unverified = 1,
  // Absent or unusable state (a group not held, a missing file or record).
  Unavailable = 2,
};

static_assert(sizeof(CryptoError) == 1);

}  // namespace vesk_crypto
