#include "bin/desktop/reply.h"

#include "json/string_escape.h"

namespace vesk_crypto::host {

std::string_view error_message(CryptoError error) {
  switch (error) {
    case CryptoError::Invalid:
      return "The encrypted data is invalid or could not be authenticated.";
    case CryptoError::Unverified:
      return "This device's identity is not verified for this conversation.";
    case CryptoError::Unavailable:
      return "The encrypted conversation state is unavailable.";
  }
  return "The encrypted data is invalid or could not be authenticated.";
}

SecretBytes reply_line(const Result<json::JsonValue>& outcome) {
  // An object with one member is the same text however its members are
  // ordered, so it is written directly rather than built as a map.
  SecretBytes line;
  if (outcome.ok()) {
    append(line, std::string_view("{\"result\":"));
    json::write_compact_json(*outcome, line);
  } else {
    append(line, std::string_view("{\"error\":"));
    json::append_json_string(line, error_message(outcome.error()));
  }
  append(line, std::string_view("}\n"));
  return line;
}

}  // namespace vesk_crypto::host
