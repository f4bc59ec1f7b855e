/*
 * Envelope's JSON codec, built on one field table that both deserialize and serialize use.
 * from_json reads a whole text through deserialize.
 */
#include "records/envelope.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// The version is only read as an unsigned 8-bit value here. The recipient entries decode through
// WrappedKey's nested reader, and no counts or sizes are checked.
constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Refuse, json::field<kind::U8>("version", &Envelope::version),
                        json::field<kind::Nested<Context>>("context", &Envelope::context),
                        json::field<kind::ListOf<kind::Nested<WrappedKey>>>("recipients", &Envelope::recipients),
                        json::field<kind::ByteField>("ciphertext", &Envelope::ciphertext));

}  // namespace

Result<Envelope> Envelope::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

// read_whole_text hands the text to deserialize and refuses anything beyond white space around the
// record.
Result<Envelope> Envelope::from_json(ByteView text) { return json::read_whole_text(text, &Envelope::deserialize); }

void Envelope::serialize(json::RecordWriter& writer) const { json::write_fields(writer, kFields, *this); }

}  // namespace vesk_crypto
