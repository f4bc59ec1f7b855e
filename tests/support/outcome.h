// outcome and error_name: a CryptoError, or the outcome of a Status or Result,
// as a short text ("ok", "Invalid", "Unverified", "Unavailable"), so a test
// can compare exact error codes in one readable line and a developer tool can
// print them. Header only, with no test framework in it, so the interop
// driver under tools/ uses it too.
#pragma once

#include <string>

#include "base/error.h"

namespace vesk_test {

// The enumerator's name; "?" for a value outside the enumeration.
inline const char* error_name(vesk_crypto::CryptoError error) {
  switch (error) {
    case vesk_crypto::CryptoError::Invalid:
      return "Invalid";
    case vesk_crypto::CryptoError::Unverified:
      return "Unverified";
    case vesk_crypto::CryptoError::Unavailable:
      return "Unavailable";
  }
  return "?";
}

// The error of a failed Status or Result, or "ok".
template <class R>
std::string outcome(const R& result) {
  if (result.ok()) return "ok";
  return error_name(result.error());
}

}  // namespace vesk_test
