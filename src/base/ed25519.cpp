#include "base/ed25519.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/random.h"

namespace vesk_crypto::ed25519 {

namespace {

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; a failure means the library
  // cannot work at all, an internal failure of the process.
  if (sodium_init() < 0) {
    std::fputs("vesk: libsodium failed to initialise\n", stderr);
    std::_Exit(101);
  }
}

// libsodium's 64-byte secret key (seed followed by public key), wiped on release.
struct ExpandedKey {
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  ~ExpandedKey() { secure_wipe(secret.data(), secret.size()); }
};

bool expand(ByteView seed, ExpandedKey& out) {
  if (seed.size() != kSeedSize) return false;
  ensure_sodium();
  return crypto_sign_seed_keypair(out.public_key.data(), out.secret.data(), seed.data()) == 0;
}

}  // namespace

Result<KeyPair> generate() {
  SecretBytes seed(kSeedSize);
  VESK_TRY(random_fill(seed.data(), seed.size()));
  return from_seed(view_of(seed));
}

Result<KeyPair> from_seed(ByteView seed) {
  ExpandedKey expanded;
  if (!expand(seed, expanded)) return CryptoError::Invalid;
  return KeyPair{secret_copy(seed), Bytes(expanded.public_key.begin(), expanded.public_key.end())};
}

Result<Bytes> sign(const SecretBytes& seed, ByteView message) {
  ExpandedKey expanded;
  if (!expand(view_of(seed), expanded)) return CryptoError::Invalid;
  Bytes signature(kSignatureSize);
  if (crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), expanded.secret.data()) != 0) {
    return CryptoError::Invalid;
  }
  return signature;
}

bool verify(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace vesk_crypto::ed25519
