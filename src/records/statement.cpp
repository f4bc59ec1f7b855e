/*
 * Reads a Statement with a strict field table: deserialize reads the fields from an open reader,
 * and from_json accepts the text only when it is one whole such record.
 */
#include "records/statement.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// The entries follow the record's fixed field order, and Refuse makes any key outside these
// fifteen fail the read, so adding, dropping or moving an entry changes which texts are accepted.
constexpr auto kFields = json::record_fields(
    json::UnknownKeys::Refuse, json::field<kind::Text>("installation", &Statement::installation),
    json::field<kind::Text>("conversation", &Statement::conversation),
    json::field<kind::Text>("device", &Statement::device), json::field<kind::Text>("client_id", &Statement::client_id),
    json::field<kind::Text>("kind", &Statement::kind), json::field<kind::U64>("epoch", &Statement::epoch),
    json::field<kind::Text>("roster", &Statement::roster),
    json::field<kind::ListOf<kind::Text>>("packages", &Statement::packages),
    json::field<kind::ListOf<kind::Text>>("attachments", &Statement::attachments),
    json::field<kind::Text>("ciphertext", &Statement::ciphertext),
    json::field<kind::Text>("welcome", &Statement::welcome), json::field<kind::Text>("recovery", &Statement::recovery),
    // The last three are optional: an absent key and null are the same.
    json::field<kind::Nullable<kind::Text>>("parent", &Statement::parent),
    json::field<kind::Nullable<kind::Text>>("reply_to", &Statement::reply_to),
    json::field<kind::Nullable<kind::Text>>("target", &Statement::target));

}  // namespace

Result<Statement> Statement::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

// read_whole_text runs deserialize over the text, which must hold nothing after the record.
Result<Statement> Statement::from_json(ByteView text) { return json::read_whole_text(text, &Statement::deserialize); }

}  // namespace vesk_crypto
