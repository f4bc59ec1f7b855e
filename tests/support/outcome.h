// outcome and error_name: a CryptoError, or the outcome of a Status or Result,
// as a short text ("ok", "Invalid", "Unverified", "Unavailable"), so a test
// can compare exact error codes in one readable line and a developer tool can
// print them; value_or_throw and ok_or_throw for the steps a test or tool
// needs to succeed. Header only, with no test framework in it, so the interop
// driver under tools/ uses it too.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

// The value of a Result that a step needs; a failure throws, naming the step.
template <class R>
auto value_or_throw(R result, std::string_view what) {
  if (!result.ok()) throw std::runtime_error(std::string(what) + " failed: " + outcome(result));
  return std::move(result).value();
}

template <class S>
void ok_or_throw(const S& status, std::string_view what) {
  if (!status.ok()) throw std::runtime_error(std::string(what) + " failed: " + outcome(status));
}

}  // namespace vesk_test
