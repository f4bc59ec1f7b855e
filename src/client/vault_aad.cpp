/*
 * Prefixes the vault label to the compact JSON array of id and label bytes.
 */
#include "client/vault_aad.h"

#include "json/record_writer.h"

namespace vesk_crypto::client {

Bytes vault_aad(std::string_view id, ByteView label) {
  json::RecordWriter writer;
  writer.begin_array();
  writer.text(id);
  writer.byte_array(label);
  writer.end_array();
  return labeled(kRecoveryVaultLabel, view_of(writer.text_buffer()));
}

}  // namespace vesk_crypto::client
