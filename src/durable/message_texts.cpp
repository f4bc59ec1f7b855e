/*
 * Moves written JSON texts into wiping buffers and puts audiences in their signed order.
 */
#include "durable/message_texts.h"

#include <algorithm>

#include "json/record_writer.h"

namespace vesk_crypto::durable {

Result<SecretBytes> into_secret(Result<Bytes> text) {
  if (!text.ok()) return text.error();
  Bytes& plain = text.value();
  SecretBytes secret = secret_copy(plain);
  // Wipes the whole allocation, including spare capacity past the text, before the plain buffer is
  // freed.
  secure_wipe(plain.data(), plain.capacity());
  return secret;
}

SecretBytes signed_record_text(const SignedRecord& record) { return json::record_text(record); }

std::vector<std::string> normalized_audience(std::vector<std::string> audience) {
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::stable_sort(audience.begin(), audience.end());
  // std::unique drops only adjacent repeats, so it relies on the sort just above. For example,
  // {"b","a","b"} becomes {"a","b"}.
  audience.erase(std::unique(audience.begin(), audience.end()), audience.end());
  return audience;
}

}  // namespace vesk_crypto::durable
