/*
 * SignedRecord's JSON codec, built on one strict field table shared by reading and writing.
 * from_json reads a whole text through deserialize. No bounds are checked here; signing_bytes and
 * verify check them.
 */
#include "records/signed_record.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// SecretByteField decodes the body straight into SecretBytes. The nested sender keeps
// IdentityPin's own leniency toward unknown keys.
constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Refuse, json::field<kind::Nested<Context>>("context", &SignedRecord::context),
                        json::field<kind::Nested<IdentityPin>>("sender", &SignedRecord::sender),
                        json::field<kind::ListOf<kind::Text>>("audience", &SignedRecord::audience),
                        json::field<kind::SecretByteField>("body", &SignedRecord::body),
                        json::field<kind::ByteField>("signature", &SignedRecord::signature));

}  // namespace

Result<SignedRecord> SignedRecord::deserialize(json::RecordReader& reader) {
  return json::read_fields(reader, kFields);
}

Result<SignedRecord> SignedRecord::from_json(ByteView text) {
  return json::read_whole_text(text, &SignedRecord::deserialize);
}

void SignedRecord::serialize(json::RecordWriter& writer) const { json::write_fields(writer, kFields, *this); }

}  // namespace vesk_crypto
