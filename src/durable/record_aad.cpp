// The associated data that binds a record to its device, its namespace and
// its id.
#include "durable/record_aad.h"

#include "json/record_writer.h"
#include "json/string_escape.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kRecordLabel = "vesk/device-database/v1/";

}  // namespace

RecordAad::RecordAad(ByteView identity) {
  // "vesk/device-database/v1/" [ [identity bytes...],
  json::RecordWriter writer;
  writer.begin_array();
  writer.byte_array(identity);
  start_ = labeled(kRecordLabel, view_of(writer.text_buffer()));
  start_.push_back(',');
}

Bytes RecordAad::of(std::string_view name_space, std::string_view id) const {
  // ... "namespace", "id" ]
  Bytes aad;
  aad.reserve(start_.size() + name_space.size() + id.size() + 8);
  aad.assign(start_.begin(), start_.end());
  json::append_json_string(aad, name_space);
  aad.push_back(',');
  json::append_json_string(aad, id);
  aad.push_back(']');
  return aad;
}

Bytes record_associated_data(ByteView identity, std::string_view name_space, std::string_view id) {
  return RecordAad(identity).of(name_space, id);
}

}  // namespace vesk_crypto::durable
