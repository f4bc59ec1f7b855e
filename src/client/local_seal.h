// Local sealing for the host: seal_local and open_local take a key of any
// length from a request, check that it is exactly 32 bytes and seal or open
// with AES-256-GCM under the caller's associated data (base/seal.h);
// new_storage_key draws a fresh 32-byte storage key.
//
// Key arguments are handed over and wiped on every path (SecretBytes); so is
// the plaintext given to seal_local. The plaintext that open_local returns is
// the caller's, in a secret buffer.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::client {

// CryptoError::Invalid for a key that is not 32 bytes or a blob that does not
// open under the key and associated data.
Result<SecretBytes> open_local(SecretBytes key, ByteView associated_data, ByteView sealed);

// CryptoError::Invalid for a key that is not 32 bytes or a failed seal.
Result<Bytes> seal_local(SecretBytes key, ByteView associated_data, SecretBytes plaintext);

// 32 fresh random bytes, or random_key's failure.
Result<Key32> new_storage_key();

}  // namespace vesk_crypto::client
