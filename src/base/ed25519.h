// Ed25519 (RFC 8032) signatures, signature scheme 0x0807. Signing keys are the
// 32-byte seed; verification is the strict form: cofactorless equation, S below
// the group order, public keys and R points of small order refused (libsodium).
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::ed25519 {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;

struct KeyPair {
  SecretBytes seed;  // the private key
  Bytes public_key;
};

// A key pair from a fresh random seed.
Result<KeyPair> generate();
// The key pair of a 32-byte seed; CryptoError::Invalid for another length.
Result<KeyPair> from_seed(ByteView seed);
// A 64-byte signature over `message`; CryptoError::Invalid for a bad seed.
Result<Bytes> sign(const SecretBytes& seed, ByteView message);
// Strict verification; false for any key or signature of the wrong length.
bool verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace vesk_crypto::ed25519
