/*
 * Seals and opens data for host requests under base/seal. Each call first copies the request's key
 * into a Key32, which succeeds only for exactly 32 bytes, and only then seals or opens.
 */
#include "client/local_seal.h"

#include "base/random.h"
#include "base/seal.h"

namespace vesk_crypto::client {

Result<SecretBytes> open_local(SecretBytes key, ByteView associated_data, ByteView sealed) {
  Key32 key_copy;
  // A 31- or 33-byte key fails here, before open is reached.
  if (!Key32::from_view(view_of(key), key_copy)) return CryptoError::Invalid;
  return open(key_copy, associated_data, sealed);
}

Result<Bytes> seal_local(SecretBytes key, ByteView associated_data, SecretBytes plaintext) {
  Key32 key_copy;
  if (!Key32::from_view(view_of(key), key_copy)) return CryptoError::Invalid;
  return seal(key_copy, associated_data, view_of(plaintext));
}

Result<Key32> new_storage_key() { return random_key(); }

}  // namespace vesk_crypto::client
