// private to src/hpke
// DHKEM(X25519, HKDF-SHA256), KEM id 0x0020 (RFC 9180 section 4.1): Encap and
// Decap of the base mode, and DeriveKeyPair (section 7.1.3).
//
// Scalar multiplications, the cost that matters: encap does two (the fresh
// ephemeral public key and the shared secret), decap one, plus pk(skR) only
// when the caller does not pass the recipient's public key.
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

inline constexpr std::size_t kSharedSecretSize = 32;  // Nsecret

// suite_id = concat("KEM", I2OSP(kem_id, 2)), used inside the KEM.
ByteView kem_suite_id();

struct Encapsulation {
  SecretBytes shared_secret;
  Bytes enc;  // SerializePublicKey(pkE)
};

// Encap(pkR) with a fresh ephemeral key pair. CryptoError::Invalid for a
// recipient key of the wrong size or a refused DH; an entropy failure ends
// the process (base/random.h).
Result<Encapsulation> encap(ByteView recipient_public_key);

// Encap(pkR) with the given ephemeral key pair (skE, pkE), for known-answer
// tests. The ephemeral public key must be the one of its private key (checked:
// one more scalar multiplication). CryptoError::Invalid for keys of the wrong
// size, a mismatched ephemeral pair or a refused DH.
Result<Encapsulation> encap_with_ephemeral(ByteView recipient_public_key, const KeyPair& ephemeral);

// Decap(enc, skR); CryptoError::Invalid for an enc or key of the wrong size or
// a refused DH (an all-zero shared secret).
Result<SecretBytes> decap(ByteView enc, const SecretBytes& recipient_private_key);

// Decap(enc, skR) for a caller that holds pkR = pk(skR) as well, which spares
// computing it. A key that is not pk(skR) gives another shared secret, so
// what it was meant to open does not open. CryptoError::Invalid as above, and
// for a public key of the wrong size.
Result<SecretBytes> decap(ByteView enc, const SecretBytes& recipient_private_key, ByteView recipient_public_key);

}  // namespace vesk_crypto::hpke
