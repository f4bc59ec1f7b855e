// Metadata: the ("meta", "device") record that names the device and its groups.
#include <algorithm>

#include "durable/metadata.h"
#include "json/record_fields.h"

namespace vesk_crypto::durable {

namespace {

namespace kind = json::kind;

constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Skip, json::field<kind::U8>("version", &Metadata::version),
                        json::field<kind::Nested<IdentityPin>>("identity", &Metadata::identity),
                        json::field<kind::ListOf<kind::ByteArray>>("groups", &Metadata::groups));

}  // namespace

void Metadata::write(json::RecordWriter& writer) const {
  // Group ids ascending bytewise (a prefix before its extensions), whatever
  // order they are held in.
  std::vector<ByteView> sorted(groups.begin(), groups.end());
  std::sort(sorted.begin(), sorted.end(), [](ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  json::write_field_values(writer, kFields, version, identity, sorted);
}

Result<Bytes> Metadata::serialize() const {
  json::RecordWriter writer;
  // At most four characters per byte of every id and of the pin, with room
  // for the names and brackets.
  std::size_t size = 256 + 2 * (identity.credential.size() + identity.signing_key.size());
  for (const Bytes& group : groups) size += 4 * group.size() + 3;
  writer.reserve(size);
  write(writer);
  return to_public_copy(writer.text_buffer());
}

Result<Metadata> Metadata::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

Result<Metadata> Metadata::from_json(ByteView text) { return json::read_whole_text(text, &Metadata::deserialize); }

}  // namespace vesk_crypto::durable
