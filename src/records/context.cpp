/*
 * One field table drives both reading and writing of Context, so the key names and the value kinds
 * stay the same in both directions. Reading refuses unknown keys.
 */
#include "records/context.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// A change to this table changes the written text, which the signing bytes and the envelope's
// associated data build on.
constexpr auto kFields = json::record_fields(json::UnknownKeys::Refuse,
                                             json::field<kind::Text>("installation", &Context::installation),
                                             json::field<kind::Text>("conversation", &Context::conversation),
                                             json::field<kind::Text>("client_id", &Context::client_id),
                                             json::field<kind::U64>("revision", &Context::revision));

}  // namespace

Result<Context> Context::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

void Context::serialize(json::RecordWriter& writer) const { json::write_fields(writer, kFields, *this); }

}  // namespace vesk_crypto
