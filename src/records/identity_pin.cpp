/*
 * IdentityPin's JSON codec, for single pins and lists of them. One field table serves both reading
 * and writing, and the list forms wrap each element as a nested IdentityPin.
 */
#include "records/identity_pin.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// Skip makes this record lenient: unknown keys are passed over instead of failing, even when the
// pin sits inside a strict record.
constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Skip, json::field<kind::ByteField>("credential", &IdentityPin::credential),
                        json::field<kind::ByteField>("signing_key", &IdentityPin::signing_key));

}  // namespace

Result<IdentityPin> IdentityPin::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

Result<std::vector<IdentityPin>> IdentityPin::deserialize_list(json::RecordReader& reader) {
  // The list is read as a JSON array, each element through the nested IdentityPin kind.
  return kind::ListOf<kind::Nested<IdentityPin>>::read(reader);
}

void IdentityPin::serialize(json::RecordWriter& writer) const { json::write_fields(writer, kFields, *this); }

void IdentityPin::serialize_list(json::RecordWriter& writer, std::span<const IdentityPin> pins) {
  kind::ListOf<kind::Nested<IdentityPin>>::write(writer, pins);
}

}  // namespace vesk_crypto
