#include "records/context.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"installation"}, {"conversation"}, {"client_id"}, {"revision"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

}  // namespace

Result<Context> Context::deserialize(json::RecordReader& reader) {
  Context context;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(context.installation, reader.read_text());
      case 1:
        return json::store(context.conversation, reader.read_text());
      case 2:
        return json::store(context.client_id, reader.read_text());
      case 3:
        return json::store(context.revision, reader.read_u64());
      default:
        return CryptoError::Invalid;
    }
  }));
  return context;
}

void Context::serialize(json::RecordWriter& writer) const {
  writer.begin_object();
  writer.key("installation");
  writer.text(installation);
  writer.key("conversation");
  writer.text(conversation);
  writer.key("client_id");
  writer.text(client_id);
  writer.key("revision");
  writer.u64(revision);
  writer.end_object();
}

}  // namespace vesk_crypto
