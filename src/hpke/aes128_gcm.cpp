/*
 * Seals and opens AES-128-GCM through OpenSSL's EVP interface. Both directions check sizes, then
 * start a context with the key, nonce and associated data. Sealing then writes ciphertext and tag
 * into one buffer. Opening splits the tag off the end, decrypts, and returns the plaintext only
 * once the final call authenticates it.
 */
#include "hpke/aes128_gcm.h"

#include <openssl/evp.h>

#include <memory>

namespace vesk_crypto::hpke {

namespace {

struct CipherCtxDeleter {
  // Frees the context on every early return, so no failure path leaks it.
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Capping aad and text at kAes128GcmMaxInput keeps the later casts to int from overflowing.
bool sizes_fit(ByteView key, ByteView nonce, ByteView aad, std::size_t text_size) {
  return key.size() == kAes128GcmKeySize && nonce.size() == kAes128GcmNonceSize &&
         aad.size() <= kAes128GcmMaxInput && text_size <= kAes128GcmMaxInput;
}

// Starts an encryption or decryption (enc = 1 / 0) and feeds the associated data.
CipherCtx start(ByteView key, ByteView nonce, ByteView aad, int enc) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), nonce.data(), enc) != 1) return nullptr;
  int ignored = 0;
  // An update with a null output pointer feeds associated data rather than text; empty associated
  // data skips the call.
  if (!aad.empty() &&
      EVP_CipherUpdate(ctx.get(), nullptr, &ignored, aad.data(), static_cast<int>(aad.size())) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

Result<Bytes> aes128_gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  if (!sizes_fit(key, nonce, aad, plaintext.size())) return CryptoError::Invalid;
  CipherCtx ctx = start(key, nonce, aad, 1);
  if (!ctx) return CryptoError::Invalid;

  // One buffer holds text and tag: a 5-byte plaintext gives 21 bytes, with the tag at offset 5.
  Bytes out(plaintext.size() + kAes128GcmTagSize);
  int written = 0;
  if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(),
                                              static_cast<int>(plaintext.size())) != 1) {
    return CryptoError::Invalid;
  }
  int final_written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) return CryptoError::Invalid;
  // GCM outputs exactly as many bytes as it takes in; any other total would misplace the tag.
  if (static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written) != plaintext.size()) {
    return CryptoError::Invalid;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAes128GcmTagSize, out.data() + plaintext.size()) != 1) {
    return CryptoError::Invalid;
  }
  return out;
}

Result<SecretBytes> aes128_gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext) {
  // A ciphertext shorter than the tag cannot hold one.
  if (ciphertext.size() < kAes128GcmTagSize) return CryptoError::Invalid;
  // For a 20-byte ciphertext, 4 bytes are text and bytes 4 to 19 are the tag.
  const std::size_t text_size = ciphertext.size() - kAes128GcmTagSize;
  if (!sizes_fit(key, nonce, aad, text_size)) return CryptoError::Invalid;
  CipherCtx ctx = start(key, nonce, aad, 0);
  if (!ctx) return CryptoError::Invalid;

  SecretBytes plaintext(text_size);
  int written = 0;
  if (text_size != 0 && EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(),
                                          static_cast<int>(text_size)) != 1) {
    return CryptoError::Invalid;
  }
  // OpenSSL copies the expected tag; it does not write through the pointer.
  auto* tag = const_cast<std::uint8_t*>(ciphertext.data() + text_size);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAes128GcmTagSize, tag) != 1) {
    return CryptoError::Invalid;
  }
  int final_written = 0;
  // A tag mismatch fails here; the partial plaintext is wiped as it goes out of scope.
  if (EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &final_written) != 1) {
    return CryptoError::Invalid;
  }
  return plaintext;
}

}  // namespace vesk_crypto::hpke
