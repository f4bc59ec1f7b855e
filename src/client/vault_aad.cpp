#include "client/vault_aad.h"

#include "json/record_writer.h"

namespace vesk_crypto::client {

Bytes vault_aad(std::string_view id, ByteView label) {
  json::RecordWriter writer;
  writer.begin_array();
  writer.text(id);
  writer.byte_array(label);
  writer.end_array();
  const SecretBytes& array = writer.text_buffer();

  Bytes aad;
  aad.reserve(kRecoveryVaultLabel.size() + array.size());
  append(aad, as_bytes(kRecoveryVaultLabel));
  append(aad, view_of(array));
  return aad;
}

}  // namespace vesk_crypto::client
