#include "hpke/x25519.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace vesk_crypto::hpke {

namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

Pkey private_key_object(ByteView private_key) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size()));
}

}  // namespace

Result<Bytes> x25519_public_key(ByteView private_key) {
  if (private_key.size() != kX25519KeySize) return CryptoError::Invalid;
  Pkey key = private_key_object(private_key);
  if (!key) return CryptoError::Invalid;
  Bytes public_key(kX25519KeySize);
  std::size_t size = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &size) != 1 || size != kX25519KeySize) {
    return CryptoError::Invalid;
  }
  return public_key;
}

Result<SecretBytes> x25519(ByteView private_key, ByteView peer_public_key) {
  if (private_key.size() != kX25519KeySize || peer_public_key.size() != kX25519KeySize) {
    return CryptoError::Invalid;
  }
  Pkey own = private_key_object(private_key);
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key.data(), peer_public_key.size()));
  if (!own || !peer) return CryptoError::Invalid;
  PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return CryptoError::Invalid;
  }
  SecretBytes shared(kX25519KeySize);
  std::size_t size = shared.size();
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &size) != 1 || size != kX25519KeySize) {
    return CryptoError::Invalid;
  }
  // OpenSSL already refuses an all-zero result; the check stays here so that the
  // rule does not depend on the library version.
  static const std::array<std::uint8_t, kX25519KeySize> kZero{};
  if (CRYPTO_memcmp(shared.data(), kZero.data(), kX25519KeySize) == 0) return CryptoError::Invalid;
  return shared;
}

}  // namespace vesk_crypto::hpke
