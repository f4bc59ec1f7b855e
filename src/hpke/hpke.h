// HPKE (RFC 9180) in base mode for the one suite the system uses:
// DHKEM(X25519, HKDF-SHA256) (KEM 0x0020), HKDF-SHA256 (KDF 0x0001),
// AES-128-GCM (AEAD 0x0001). Single-shot seal/open plus the key schedule
// context for tests, and DeriveKeyPair (section 7.1.3).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::hpke {

inline constexpr std::size_t kPublicKeySize = 32;   // Npk
inline constexpr std::size_t kPrivateKeySize = 32;  // Nsk
inline constexpr std::size_t kEncSize = 32;         // Nenc
inline constexpr std::size_t kTagSize = 16;         // Nt
inline constexpr std::size_t kKeySize = 16;         // Nk
inline constexpr std::size_t kNonceSize = 12;       // Nn

struct KeyPair {
  SecretBytes private_key;  // 32-byte X25519 scalar
  Bytes public_key;         // 32-byte X25519 point
};

// DeriveKeyPair(ikm) of DHKEM(X25519, HKDF-SHA256).
Result<KeyPair> derive_key_pair(ByteView ikm);
// A fresh key pair from DeriveKeyPair over 32 bytes of fresh randomness.
Result<KeyPair> generate_key_pair();
// The public key of a private key (X25519 base-point multiplication).
Result<Bytes> public_key_of(const SecretBytes& private_key);

struct Sealed {
  Bytes enc;         // the encapsulated key, 32 bytes
  Bytes ciphertext;  // AEAD ciphertext with its 16-byte tag
};

// SealBase(pkR, info, aad, pt) with a fresh ephemeral key.
Result<Sealed> seal_base(ByteView recipient_public_key, ByteView info, ByteView aad, ByteView plaintext);
// The same with a given ephemeral key pair (deterministic; for known-answer tests).
Result<Sealed> seal_base_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral, ByteView info,
                                        ByteView aad, ByteView plaintext);
// OpenBase(enc, skR, info, aad, ct); CryptoError::Invalid when it does not open.
Result<SecretBytes> open_base(ByteView enc, const SecretBytes& recipient_private_key, ByteView info, ByteView aad,
                              ByteView ciphertext);

}  // namespace vesk_crypto::hpke
