/*
 * Reads and writes a VaultState with one strict field table, so the reading side and the writing
 * side share the same keys and the same order.
 */
#include "records/vault_state.h"

#include "json/record_fields.h"

namespace vesk_crypto {

namespace {

namespace kind = json::kind;

// Seed and signer are secret byte fields, read straight into SecretBytes.
constexpr auto kFields =
    json::record_fields(json::UnknownKeys::Refuse, json::field<kind::U8>("version", &VaultState::version),
                        json::field<kind::SecretByteField>("seed", &VaultState::seed),
                        json::field<kind::SecretByteField>("signer", &VaultState::signer));

}  // namespace

Result<VaultState> VaultState::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kFields); }

Result<VaultState> VaultState::from_json(ByteView text) {
  return json::read_whole_text(text, &VaultState::deserialize);
}

// Writes from plain views, so a caller need not first build a VaultState; the values go in table
// order: version, seed, signer.
void write_vault_state_json(json::RecordWriter& writer, std::uint8_t version, ByteView seed, ByteView signer) {
  json::write_field_values(writer, kFields, version, seed, signer);
}

}  // namespace vesk_crypto
