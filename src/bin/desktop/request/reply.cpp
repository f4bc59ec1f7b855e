/*
 * Builds each reply line by appending into one SecretBytes: an opening, then the value or the
 * escaped error message, then the closing brace and newline. Both reply_line overloads choose
 * between value_line and error_line, and reply_value only rewraps a method's outcome.
 */
#include "bin/desktop/request/reply.h"

#include "json/string_escape.h"

namespace vesk_crypto::host {

namespace {

// An object with one member is the same text however its members are
// ordered, so it is written directly rather than built as a map.
SecretBytes value_line(const ReplyValue& reply) {
  constexpr std::string_view kOpen = "{\"result\":";
  constexpr std::string_view kClose = "}\n";
  SecretBytes line;
  append(line, kOpen);
  if (reply.as_text) {
    json::write_compact_json_text(reply.value, line, kClose.size());
  } else {
    json::write_compact_json(reply.value, line, kClose.size());
  }
  append(line, kClose);
  return line;
}

SecretBytes error_line(CryptoError error) {
  SecretBytes line;
  append(line, std::string_view("{\"error\":"));
  json::append_json_string(line, error_message(error));
  append(line, std::string_view("}\n"));
  return line;
}

}  // namespace

Result<ReplyValue> reply_value(Result<json::JsonValue> outcome) {
  if (!outcome.ok()) return VESK_PROPAGATE_ERROR(outcome.error());
  return ReplyValue(std::move(outcome).value());
}

std::string_view error_message(CryptoError error) {
  switch (error) {
    case CryptoError::Invalid:
      return "The encrypted data is invalid or could not be authenticated.";
    case CryptoError::Unverified:
      return "This device's identity is not verified for this conversation.";
    case CryptoError::Unavailable:
      return "The encrypted conversation state is unavailable.";
  }
  // Reached only if the error holds a value outside the three enumerators. It gets the same text
  // as Invalid.
  return "The encrypted data is invalid or could not be authenticated.";
}

SecretBytes reply_line(const Result<ReplyValue>& outcome) {
  // The outcome is dereferenced only on the ok branch. A failure reaches error_line with nothing
  // but its CryptoError.
  return outcome.ok() ? value_line(*outcome) : error_line(outcome.error());
}

SecretBytes reply_line(const Result<json::JsonValue>& outcome) {
  if (!outcome.ok()) return error_line(outcome.error());
  // A plain JsonValue is wrapped with as_text false, so it is written as it is and not as a
  // string.
  return value_line(ReplyValue(*outcome));
}

}  // namespace vesk_crypto::host
