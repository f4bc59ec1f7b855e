/*
 * Reads and writes WrappedKey records, and lists of them, through one strict field table; the list
 * forms use ListOf over Nested WrappedKey rather than a table of their own.
 */
#include "records/wrapped_key.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Refuse,
                        json::field<kind::Nested<Recipient>>("recipient", &WrappedKey::recipient),
                        json::field<kind::ByteField>("hpke", &WrappedKey::hpke));

}  // namespace

Result<WrappedKey> WrappedKey::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

Result<std::vector<WrappedKey>> WrappedKey::deserialize_list(json::RecordReader& reader) {
  // Reads a JSON array whose every element is one WrappedKey object.
  return kind::ListOf<kind::Nested<WrappedKey>>::read(reader);
}

// Writes both fields of this key in table order: recipient, then hpke.
void WrappedKey::serialize(json::RecordWriter& writer) const { json::write_fields(writer, kFields, *this); }

void WrappedKey::serialize_list(json::RecordWriter& writer, std::span<const WrappedKey> keys) {
  kind::ListOf<kind::Nested<WrappedKey>>::write(writer, keys);
}

}  // namespace vesk_crypto
