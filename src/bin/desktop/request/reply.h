// Reply lines: every request gets one JSON object with exactly one member,
// {"result": value} or {"error": message}, written as compact JSON text and a
// newline. The three messages are fixed, one per CryptoError value; nothing
// else about a failure ever reaches the front end.
#pragma once

#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/value.h"

namespace vesk_crypto::host {

// The value of a request: written as it is, or ("messagingCommand") as a
// JSON string holding its compact JSON text. The second is written straight
// into the reply line, escaped on the way, so that a large value (an
// attachment) is never made as text of its own first.
struct ReplyValue {
  ReplyValue(json::JsonValue value) : value(std::move(value)) {}  // NOLINT: a plain value is the usual reply
  static ReplyValue text_of(json::JsonValue value) {
    ReplyValue reply(std::move(value));
    reply.as_text = true;
    return reply;
  }

  json::JsonValue value;
  bool as_text = false;
};

// A method's outcome as the outcome of a request, a failure passed on as it is.
Result<ReplyValue> reply_value(Result<json::JsonValue> outcome);

// The message of a CryptoError, by its value.
std::string_view error_message(CryptoError error);

// The reply line for an outcome, newline included, in a buffer sized once.
// The text may carry secrets of the result, so it lives in a SecretBytes
// (wiped on release).
SecretBytes reply_line(const Result<ReplyValue>& outcome);
SecretBytes reply_line(const Result<json::JsonValue>& outcome);

}  // namespace vesk_crypto::host
