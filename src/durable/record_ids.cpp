// Record ids and the associated data that binds a record to its device, its
// namespace and its id.
#include "base/base64.h"
#include "durable/record_store.h"
#include "json/record_writer.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kRecordLabel = "vesk/device-database/v1/";

}  // namespace

Bytes record_associated_data(ByteView identity, std::string_view name_space, std::string_view id) {
  // "vesk/device-database/v1/" [ [identity bytes...], "namespace", "id" ]
  json::RecordWriter writer;
  writer.begin_array();
  writer.byte_array(identity);
  writer.text(name_space);
  writer.text(id);
  writer.end_array();
  return labeled(kRecordLabel, view_of(writer.text_buffer()));
}

std::string cursor_record_id(ByteView group_id) { return base64_encode(group_id); }

Result<std::string> group_record_id(ByteView group_id, std::string_view key) {
  // Both parts 1 to 128 bytes.
  if (group_id.empty() || group_id.size() > kMaxGroupRecordPart) return CryptoError::Invalid;
  if (key.empty() || key.size() > kMaxGroupRecordPart) return CryptoError::Invalid;
  json::RecordWriter writer;
  writer.begin_array();
  writer.text(base64_encode(group_id));
  writer.text(key);
  writer.end_array();
  return std::string(text_of(writer.text_buffer()));
}

}  // namespace vesk_crypto::durable
