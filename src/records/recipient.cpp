/*
 * Recipient's JSON codec, for single recipients and lists of them. One strict field table serves
 * both reading and writing.
 */
#include "records/recipient.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// key_id is a Text kind, not a byte field, so it is stored as given and not base64-decoded.
constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Refuse, json::field<kind::Text>("key_id", &Recipient::key_id),
                        json::field<kind::ByteField>("public_key", &Recipient::public_key));

}  // namespace

Result<Recipient> Recipient::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

// The list is read as a JSON array, each element through the nested Recipient kind, and written
// back the same way.
Result<std::vector<Recipient>> Recipient::deserialize_list(json::RecordReader& reader) {
  return kind::ListOf<kind::Nested<Recipient>>::read(reader);
}

void Recipient::serialize(json::RecordWriter& writer) const { json::write_fields(writer, kFields, *this); }

void Recipient::serialize_list(json::RecordWriter& writer, std::span<const Recipient> recipients) {
  kind::ListOf<kind::Nested<Recipient>>::write(writer, recipients);
}

}  // namespace vesk_crypto
