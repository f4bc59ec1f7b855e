// Metadata: the ("meta", "device") record that names the device and its groups.
#include <algorithm>

#include "durable/durable_records.h"

namespace vesk_crypto::durable {

namespace {

constexpr json::FieldSpec kFields[] = {{"version"}, {"identity"}, {"groups"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Skip};

Result<Bytes> read_byte_array(json::RecordReader& reader) { return reader.read_byte_array(); }

}  // namespace

void Metadata::write(json::RecordWriter& writer) const {
  // Group ids ascending bytewise (a prefix before its extensions), whatever
  // order they are held in.
  std::vector<ByteView> sorted(groups.begin(), groups.end());
  std::sort(sorted.begin(), sorted.end(), [](ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  writer.begin_object();
  writer.key("version");
  writer.u64(version);
  writer.key("identity");
  identity.serialize(writer);
  writer.key("groups");
  writer.list(sorted, [](json::RecordWriter& out, ByteView group) { out.byte_array(group); });
  writer.end_object();
}

Result<Bytes> Metadata::serialize() const {
  json::RecordWriter writer;
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<Metadata> Metadata::deserialize(json::RecordReader& reader) {
  Metadata metadata;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(metadata.version, reader.read_u8());
      case 1:
        return json::store(metadata.identity, IdentityPin::deserialize(reader));
      case 2:
        return json::store(metadata.groups, reader.read_list(read_byte_array));
      default:
        return CryptoError::Invalid;
    }
  }));
  return metadata;
}

Result<Metadata> Metadata::from_json(ByteView text) { return json::read_whole_text(text, &Metadata::deserialize); }

}  // namespace vesk_crypto::durable
