#include "base/seal.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "base/internal_failure.h"
#include "base/random.h"

namespace vesk_crypto {

namespace {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// OpenSSL takes int lengths; the associated data is fed in chunks because it has
// no bound of its own.
bool feed_aad(EVP_CIPHER_CTX* ctx, ByteView aad) {
  std::size_t done = 0;
  while (done < aad.size()) {
    int chunk = static_cast<int>(std::min<std::size_t>(aad.size() - done, INT_MAX / 2));
    int ignored = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &ignored, aad.data() + done, chunk) != 1) return false;
    done += static_cast<std::size_t>(chunk);
  }
  return true;
}

// The cipher, fetched from the provider once: naming it through
// EVP_aes_256_gcm() looks it up again on every call.
const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (cipher == nullptr) internal_failure("fetching AES-256-GCM");
  return cipher;
}

// AES-256-GCM of `size` bytes from `in` to `out` (the same bytes or apart:
// GCM allows exactly this overlap) under `nonce`, with the tag written at
// `tag`. False when the cipher fails; the callers name the refusal.
bool gcm_seal(const Key32& key, const std::uint8_t* nonce, ByteView associated_data, const std::uint8_t* in,
              std::uint8_t* out, std::size_t size, std::uint8_t* tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nonce) != 1) return false;
  if (!feed_aad(ctx.get(), associated_data)) return false;
  int written = 0;
  if (size != 0 && EVP_EncryptUpdate(ctx.get(), out, &written, in, static_cast<int>(size)) != 1) {
    return false;
  }
  int final_written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out + written, &final_written) != 1) return false;
  if (static_cast<std::size_t>(written + final_written) != size) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kSealTagSize, tag) != 1) return false;
  return true;
}

// The opening of gcm_seal. A tag mismatch fails after the bytes were written
// to `out`: the caller wipes them.
bool gcm_open(const Key32& key, const std::uint8_t* nonce, ByteView associated_data, const std::uint8_t* in,
              std::uint8_t* out, std::size_t size, const std::uint8_t* tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nonce) != 1) return false;
  if (!feed_aad(ctx.get(), associated_data)) return false;
  int written = 0;
  if (size != 0 && EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(size)) != 1) {
    return false;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSealTagSize, const_cast<std::uint8_t*>(tag)) != 1) {
    return false;
  }
  int final_written = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out + written, &final_written) != 1) return false;
  return true;
}

}  // namespace

Status seal_in_place(const Key32& key, ByteView associated_data, std::span<std::uint8_t> blob) {
  if (blob.size() < kSealOverhead || blob.size() > kMaxSealedBlob) return CryptoError::Invalid;
  const std::size_t text_size = blob.size() - kSealOverhead;
  VESK_TRY(random_fill(blob.data(), kSealNonceSize));
  std::uint8_t* text = blob.data() + kSealNonceSize;
  if (!gcm_seal(key, blob.data(), associated_data, text, text, text_size, text + text_size)) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

Status open_in_place(const Key32& key, ByteView associated_data, std::span<std::uint8_t> blob) {
  if (blob.size() < kSealOverhead || blob.size() > kMaxSealedBlob) return CryptoError::Invalid;
  const std::size_t text_size = blob.size() - kSealOverhead;
  std::uint8_t* text = blob.data() + kSealNonceSize;
  if (!gcm_open(key, blob.data(), associated_data, text, text, text_size, text + text_size)) {
    secure_wipe(text, text_size);
    return CryptoError::Invalid;
  }
  return ok_status();
}

Result<Bytes> seal(const Key32& key, ByteView associated_data, ByteView plaintext) {
  if (plaintext.size() > kMaxSealPlaintext) return CryptoError::Invalid;
  Bytes blob(plaintext.size() + kSealOverhead);
  VESK_TRY(random_fill(blob.data(), kSealNonceSize));
  std::uint8_t* out = blob.data() + kSealNonceSize;
  if (!gcm_seal(key, blob.data(), associated_data, plaintext.data(), out, plaintext.size(), out + plaintext.size())) {
    return CryptoError::Invalid;
  }
  return blob;
}

Result<SecretBytes> open(const Key32& key, ByteView associated_data, ByteView sealed) {
  if (sealed.size() < kSealOverhead || sealed.size() > kMaxSealedBlob) return CryptoError::Invalid;
  const std::size_t text_size = sealed.size() - kSealOverhead;
  // On a tag mismatch the SecretBytes is wiped as it goes out of scope, so no
  // unauthenticated plaintext is given out.
  SecretBytes plaintext(text_size);
  if (!gcm_open(key, sealed.data(), associated_data, sealed.data() + kSealNonceSize, plaintext.data(), text_size,
                sealed.data() + kSealNonceSize + text_size)) {
    return CryptoError::Invalid;
  }
  return plaintext;
}

}  // namespace vesk_crypto
