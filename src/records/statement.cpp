#include "records/statement.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {
    {"installation"}, {"conversation"},    {"device"},           {"client_id"},      {"kind"},
    {"epoch"},        {"roster"},          {"packages"},         {"attachments"},    {"ciphertext"},
    {"welcome"},      {"recovery"},        {"parent", false},    {"reply_to", false}, {"target", false},
};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

Result<std::string> read_text(json::RecordReader& reader) { return reader.read_text(); }

}  // namespace

Result<Statement> Statement::deserialize(json::RecordReader& reader) {
  Statement statement;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(statement.installation, reader.read_text());
      case 1:
        return json::store(statement.conversation, reader.read_text());
      case 2:
        return json::store(statement.device, reader.read_text());
      case 3:
        return json::store(statement.client_id, reader.read_text());
      case 4:
        return json::store(statement.kind, reader.read_text());
      case 5:
        return json::store(statement.epoch, reader.read_u64());
      case 6:
        return json::store(statement.roster, reader.read_text());
      case 7:
        return json::store(statement.packages, reader.read_list(read_text));
      case 8:
        return json::store(statement.attachments, reader.read_list(read_text));
      case 9:
        return json::store(statement.ciphertext, reader.read_text());
      case 10:
        return json::store(statement.welcome, reader.read_text());
      case 11:
        return json::store(statement.recovery, reader.read_text());
      case 12:
        return json::store(statement.parent, reader.read_optional(read_text));
      case 13:
        return json::store(statement.reply_to, reader.read_optional(read_text));
      case 14:
        return json::store(statement.target, reader.read_optional(read_text));
      default:
        return CryptoError::Invalid;
    }
  }));
  return statement;
}

Result<Statement> Statement::from_json(ByteView text) { return json::read_whole_text(text, &Statement::deserialize); }

}  // namespace vesk_crypto
