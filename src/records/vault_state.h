// VaultState: the content of a recovery vault. Written
// {"version":1,"seed":…,"signer":…}: an unsigned 8-bit version, the 32-byte
// seed of the vault's recovery key and the sealed state of its signing device,
// both byte fields. A strict record.
//
// Seed and signer are secrets: both live in SecretBytes and are wiped over
// their whole buffers when the state is released, also when from_json built
// the state and then refused the text for what follows it. The vault writes
// its text with write_vault_state_json into a SecretBytes buffer.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto {

struct VaultState {
  std::uint8_t version = 0;
  SecretBytes seed;
  SecretBytes signer;

  static Result<VaultState> deserialize(json::RecordReader& reader);
  static Result<VaultState> from_json(ByteView text);

  friend bool operator==(const VaultState&, const VaultState&) = default;
};

// Writes a VaultState's object field by field, in field order.
void write_vault_state_json(json::RecordWriter& writer, std::uint8_t version, ByteView seed, ByteView signer);

}  // namespace vesk_crypto
