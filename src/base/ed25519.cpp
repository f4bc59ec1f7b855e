/*
 * Wraps libsodium's Ed25519. A SigningKey holds the 64-byte form, the seed followed by its public
 * key. from_seed derives that form with crypto_sign_seed_keypair, while from_stored_pair only
 * joins the two given halves. The free functions build a KeyPair or sign once from a seed. verify
 * checks lengths before calling libsodium, and ensure_sodium runs before from_seed and verify use
 * it.
 */
#include "base/ed25519.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "base/internal_failure.h"
#include "base/random.h"

namespace vesk_crypto::ed25519 {

namespace {

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; a failure means the library
  // cannot work at all, an internal failure of the process.
  if (sodium_init() < 0) internal_failure("libsodium initialisation");
}

// public_key() reads at offset kSeedSize, which is correct only because of this layout.
static_assert(crypto_sign_SECRETKEYBYTES == kSeedSize + kPublicKeySize, "libsodium's secret key is seed || public key");

}  // namespace

Result<SigningKey> SigningKey::from_seed(ByteView seed) {
  if (seed.size() != kSeedSize) return CryptoError::Invalid;
  ensure_sodium();
  SigningKey key;
  key.expanded_.resize(crypto_sign_SECRETKEYBYTES);
  // Writes the public key twice: on its own and as the second half of the
  // secret key; only the secret key is kept.
  Bytes public_key(kPublicKeySize);
  if (crypto_sign_seed_keypair(public_key.data(), key.expanded_.data(), seed.data()) != 0) {
    return CryptoError::Invalid;
  }
  return key;
}

Result<SigningKey> SigningKey::from_stored_pair(ByteView seed, ByteView public_key) {
  if (seed.size() != kSeedSize || public_key.size() != kPublicKeySize) return CryptoError::Invalid;
  SigningKey key;
  // The two halves are copied in order, and nothing checks that the key belongs to the seed.
  key.expanded_.reserve(crypto_sign_SECRETKEYBYTES);
  key.expanded_.insert(key.expanded_.end(), seed.begin(), seed.end());
  key.expanded_.insert(key.expanded_.end(), public_key.begin(), public_key.end());
  return key;
}

bool SigningKey::expands(ByteView seed) const {
  // An empty key or a seed of the wrong length is rejected before the comparison, so only the seed
  // half of expanded_ is ever compared.
  return !empty() && seed.size() == kSeedSize && sodium_memcmp(expanded_.data(), seed.data(), kSeedSize) == 0;
}

ByteView SigningKey::public_key() const {
  if (empty()) return ByteView{};
  return ByteView(expanded_.data() + kSeedSize, kPublicKeySize);
}

Result<Bytes> SigningKey::sign(ByteView message) const {
  if (empty()) return CryptoError::Invalid;
  Bytes signature(kSignatureSize);
  if (crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), expanded_.data()) != 0) {
    return CryptoError::Invalid;
  }
  return signature;
}

Result<KeyPair> generate() {
  SecretBytes seed(kSeedSize);
  VESK_TRY(random_fill(seed.data(), seed.size()));
  return from_seed(view_of(seed));
}

Result<KeyPair> from_seed(ByteView seed) {
  VESK_ASSIGN_OR_RETURN(SigningKey signing_key, SigningKey::from_seed(seed));
  const ByteView public_key = signing_key.public_key();
  // In a braced list the elements are built left to right, so the public key is copied before
  // signing_key is moved; the view points into signing_key's buffer.
  return KeyPair{secret_copy(seed), Bytes(public_key.begin(), public_key.end()), std::move(signing_key)};
}

Result<Bytes> sign(const SecretBytes& seed, ByteView message) {
  VESK_ASSIGN_OR_RETURN(SigningKey signing_key, SigningKey::from_seed(view_of(seed)));
  return signing_key.sign(message);
}

bool verify(ByteView public_key, ByteView message, ByteView signature) {
  // Length checks come first, so libsodium never reads past a short key or signature.
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace vesk_crypto::ed25519
