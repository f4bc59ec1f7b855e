// AES-128-GCM (the AEAD of HPKE suite 0x0001 and of MLS cipher suite 0x0001)
// through OpenSSL. The ciphertext carries its 16-byte tag at the end, as RFC
// 5116 and RFC 9180 describe AEAD output.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::hpke {

inline constexpr std::size_t kAes128GcmKeySize = 16;
inline constexpr std::size_t kAes128GcmNonceSize = 12;
inline constexpr std::size_t kAes128GcmTagSize = 16;
// Plaintexts and associated data above this size are refused (OpenSSL counts in int).
inline constexpr std::size_t kAes128GcmMaxInput = 0x40000000;  // 1 GiB

// Seal(key, nonce, aad, pt): ciphertext || tag. CryptoError::Invalid for a key
// or nonce of the wrong size, an over-long input or a library failure.
Result<Bytes> aes128_gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);

// Open(key, nonce, aad, ct): the plaintext, or CryptoError::Invalid when the
// sizes are wrong or the tag does not authenticate. No unauthenticated
// plaintext is ever returned.
Result<SecretBytes> aes128_gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext);

}  // namespace vesk_crypto::hpke
