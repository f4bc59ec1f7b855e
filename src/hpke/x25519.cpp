#include "hpke/x25519.h"

#include <sodium.h>

#include "base/internal_failure.h"

namespace vesk_crypto::hpke {

namespace {

// sodium_init picks the fastest implementation for this processor; it is
// idempotent and thread-safe, and fails only when the library cannot work.
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) internal_failure("libsodium initialisation");
}

}  // namespace

Result<Bytes> x25519_public_key(ByteView private_key) {
  if (private_key.size() != kX25519KeySize) return CryptoError::Invalid;
  ensure_sodium();
  Bytes public_key(kX25519KeySize);
  if (crypto_scalarmult_base(public_key.data(), private_key.data()) != 0) return CryptoError::Invalid;
  return public_key;
}

Result<SecretBytes> x25519(ByteView private_key, ByteView peer_public_key) {
  if (private_key.size() != kX25519KeySize || peer_public_key.size() != kX25519KeySize) {
    return CryptoError::Invalid;
  }
  ensure_sodium();
  SecretBytes shared(kX25519KeySize);
  // libsodium refuses small-order points and an all-zero result itself; the
  // zero check stays here so that the rule does not depend on the library
  // version.
  if (crypto_scalarmult(shared.data(), private_key.data(), peer_public_key.data()) != 0) {
    return CryptoError::Invalid;
  }
  if (sodium_is_zero(shared.data(), shared.size()) != 0) return CryptoError::Invalid;
  return shared;
}

}  // namespace vesk_crypto::hpke
