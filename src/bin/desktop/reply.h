// Reply lines: every request gets one JSON object with exactly one member,
// {"result": value} or {"error": message}, written as compact JSON text and a
// newline. The three messages are fixed, one per CryptoError value; nothing
// else about a failure ever reaches the front end.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/value.h"

namespace vesk_crypto::host {

// The message of a CryptoError, by its value.
std::string_view error_message(CryptoError error);

// The reply line for an outcome, newline included. The text may carry
// secrets of the result, so it lives in a SecretBytes (wiped on release).
SecretBytes reply_line(const Result<json::JsonValue>& outcome);

}  // namespace vesk_crypto::host
