/*
 * Builds the ids of records the system makes itself, using the base64 of the group id.
 */
#include "durable/record_ids.h"

#include "base/base64.h"
#include "json/record_writer.h"

namespace vesk_crypto::durable {

std::string cursor_record_id(ByteView group_id) { return base64_encode_public(group_id); }

Result<std::string> group_record_id(ByteView group_id, std::string_view key) {
  // Both parts 1 to 128 bytes.
  if (group_id.empty() || group_id.size() > kMaxGroupRecordPart) return CryptoError::Invalid;
  // The limits count bytes of the raw group id before base64, and the encoded text is longer. For
  // example, a 128-byte id encodes to 172 characters.
  if (key.empty() || key.size() > kMaxGroupRecordPart) return CryptoError::Invalid;
  json::RecordWriter writer;
  writer.begin_array();
  writer.text(base64_encode_public(group_id));
  writer.text(key);
  writer.end_array();
  return std::string(text_of(writer.text_buffer()));
}

}  // namespace vesk_crypto::durable
