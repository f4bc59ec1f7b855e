#include "records/vault_state.h"

#include "json/encoded_field.h"

namespace vesk_crypto {

namespace {

constexpr json::FieldSpec kFields[] = {{"version"}, {"seed"}, {"signer"}};
constexpr json::RecordShape kShape{kFields, json::UnknownKeys::Refuse};

}  // namespace

Result<VaultState> VaultState::deserialize(json::RecordReader& reader) {
  VaultState state;
  VESK_TRY(reader.read_record(kShape, [&](std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(state.version, reader.read_u8());
      case 1:
        return json::store(state.seed, reader.read_secret_byte_field());
      case 2:
        return json::store(state.signer, reader.read_secret_byte_field());
      default:
        return CryptoError::Invalid;
    }
  }));
  return state;
}

Result<VaultState> VaultState::from_json(ByteView text) {
  return json::read_whole_text(text, &VaultState::deserialize);
}

void write_vault_state_json(json::RecordWriter& writer, std::uint8_t version, ByteView seed, ByteView signer) {
  writer.begin_object();
  writer.key("version");
  writer.u64(version);
  json::encoded_field::serialize(writer, "seed", seed);
  json::encoded_field::serialize(writer, "signer", signer);
  writer.end_object();
}

}  // namespace vesk_crypto
