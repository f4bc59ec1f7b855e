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

}  // namespace

Status seal_in_place(const Key32& key, ByteView associated_data, std::span<std::uint8_t> blob) {
  if (blob.size() < kSealOverhead || blob.size() > kMaxSealedBlob) return CryptoError::Invalid;
  const std::size_t text_size = blob.size() - kSealOverhead;
  VESK_TRY(random_fill(blob.data(), kSealNonceSize));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CryptoError::Invalid;
  if (EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), blob.data()) != 1) {
    return CryptoError::Invalid;
  }
  if (!feed_aad(ctx.get(), associated_data)) return CryptoError::Invalid;
  int written = 0;
  std::uint8_t* text = blob.data() + kSealNonceSize;
  // The cipher reads and writes the same bytes: GCM allows exactly this overlap.
  if (text_size != 0 &&
      EVP_EncryptUpdate(ctx.get(), text, &written, text, static_cast<int>(text_size)) != 1) {
    return CryptoError::Invalid;
  }
  int final_written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), text + written, &final_written) != 1) return CryptoError::Invalid;
  if (static_cast<std::size_t>(written + final_written) != text_size) return CryptoError::Invalid;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kSealTagSize, text + text_size) != 1) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

Status open_in_place(const Key32& key, ByteView associated_data, std::span<std::uint8_t> blob) {
  if (blob.size() < kSealOverhead || blob.size() > kMaxSealedBlob) return CryptoError::Invalid;
  const std::size_t text_size = blob.size() - kSealOverhead;
  std::uint8_t* text = blob.data() + kSealNonceSize;
  std::uint8_t* tag = text + text_size;

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CryptoError::Invalid;
  if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), blob.data()) != 1) {
    return CryptoError::Invalid;
  }
  if (!feed_aad(ctx.get(), associated_data)) return CryptoError::Invalid;
  int written = 0;
  if (text_size != 0 && EVP_DecryptUpdate(ctx.get(), text, &written, text, static_cast<int>(text_size)) != 1) {
    secure_wipe(text, text_size);
    return CryptoError::Invalid;
  }
  int final_written = 0;
  // A tag mismatch fails here, after the bytes were decrypted in place.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSealTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), text + written, &final_written) != 1) {
    secure_wipe(text, text_size);
    return CryptoError::Invalid;
  }
  return ok_status();
}

Result<Bytes> seal(const Key32& key, ByteView associated_data, ByteView plaintext) {
  if (plaintext.size() > kMaxSealPlaintext) return CryptoError::Invalid;

  Bytes blob(plaintext.size() + kSealOverhead);
  VESK_TRY(random_fill(blob.data(), kSealNonceSize));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CryptoError::Invalid;
  if (EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), blob.data()) != 1) {
    return CryptoError::Invalid;
  }
  if (!feed_aad(ctx.get(), associated_data)) return CryptoError::Invalid;
  int written = 0;
  std::uint8_t* out = blob.data() + kSealNonceSize;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), out, &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
    return CryptoError::Invalid;
  }
  int final_written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out + written, &final_written) != 1) return CryptoError::Invalid;
  if (static_cast<std::size_t>(written + final_written) != plaintext.size()) return CryptoError::Invalid;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kSealTagSize, out + plaintext.size()) != 1) {
    return CryptoError::Invalid;
  }
  return blob;
}

Result<SecretBytes> open(const Key32& key, ByteView associated_data, ByteView sealed) {
  if (sealed.size() < kSealOverhead || sealed.size() > kMaxSealedBlob) return CryptoError::Invalid;
  const std::size_t text_size = sealed.size() - kSealOverhead;
  ByteView nonce = sealed.first(kSealNonceSize);
  ByteView ciphertext = sealed.subspan(kSealNonceSize, text_size);
  ByteView tag = sealed.last(kSealTagSize);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CryptoError::Invalid;
  if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return CryptoError::Invalid;
  }
  if (!feed_aad(ctx.get(), associated_data)) return CryptoError::Invalid;
  SecretBytes plaintext(text_size);
  int written = 0;
  if (text_size != 0 && EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(),
                                          static_cast<int>(text_size)) != 1) {
    return CryptoError::Invalid;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSealTagSize,
                          const_cast<std::uint8_t*>(tag.data())) != 1) {
    return CryptoError::Invalid;
  }
  int final_written = 0;
  // A tag mismatch fails here; the SecretBytes is wiped as it goes out of scope,
  // so no unauthenticated plaintext is given out.
  if (EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &final_written) != 1) {
    return CryptoError::Invalid;
  }
  return plaintext;
}

}  // namespace vesk_crypto
