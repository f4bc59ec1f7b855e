// Ed25519 (RFC 8032) signatures, signature scheme 0x0807. Signing keys are the
// 32-byte seed; verification is the strict form: cofactorless equation, S below
// the group order, public keys and R points of small order refused (libsodium).
//
// Signing from a bare seed first expands it (a hash and a base-point
// multiplication for the public key). A signer that signs often keeps a
// SigningKey, the expanded form made once, and signs with that.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::ed25519 {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;

// SigningKey: a seed expanded once into the 64-byte key libsodium signs with
// (the seed followed by its public key), held in SecretBytes so that it is
// wiped when released. A default-constructed one is empty and signs nothing.
class SigningKey {
 public:
  SigningKey() = default;

  // The expanded key of a 32-byte seed; CryptoError::Invalid for another length.
  static Result<SigningKey> from_seed(ByteView seed);
  // The expanded key of a stored pair whose public key is already known: the
  // seed followed by that key, without the base-point multiplication. The
  // caller vouches that the key is the seed's (a pair read back from storage
  // this program wrote and authenticated); with any other key the signatures
  // do not verify. CryptoError::Invalid for a seed or key of another length.
  static Result<SigningKey> from_stored_pair(ByteView seed, ByteView public_key);

  bool empty() const { return expanded_.empty(); }
  // True when this key was expanded from `seed` (compared in constant time).
  bool expands(ByteView seed) const;
  // The public key (empty for an empty key).
  ByteView public_key() const;
  // A 64-byte signature over `message`; CryptoError::Invalid for an empty key.
  Result<Bytes> sign(ByteView message) const;

 private:
  SecretBytes expanded_;
};

struct KeyPair {
  SecretBytes seed;  // the private key
  Bytes public_key;
  SigningKey signing_key;  // the seed, expanded for signing
};

// A key pair from a fresh random seed.
Result<KeyPair> generate();
// The key pair of a 32-byte seed; CryptoError::Invalid for another length.
Result<KeyPair> from_seed(ByteView seed);
// A 64-byte signature over `message`, expanding the seed for this one
// signature; CryptoError::Invalid for a bad seed.
Result<Bytes> sign(const SecretBytes& seed, ByteView message);
// Strict verification; false for any key or signature of the wrong length.
bool verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace vesk_crypto::ed25519
