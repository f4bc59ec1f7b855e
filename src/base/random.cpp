/*
 * Produces random bytes by seeding a fresh ChaCha20 cipher with 32 bytes of OS entropy and
 * encrypting zeros, so the output is its keystream; random_key fills a Key32 through random_fill
 * and passes its failure on.
 */
#include "base/random.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <vector>

#include "base/os_entropy.h"

namespace vesk_crypto {

namespace {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

Status random_fill(std::uint8_t* out, std::size_t size) {
  // An empty request asks for no entropy and sets up no cipher.
  if (size == 0) return ok_status();
  Key32 seed;
  os_entropy_or_exit(seed.data(), seed.size());

  // The generator's output is the ChaCha20 keystream under the seed, counter and
  // nonce zero: encrypting zeros yields it.
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CryptoError::Invalid;
  std::array<std::uint8_t, 16> counter_and_nonce{};
  if (EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, seed.data(), counter_and_nonce.data()) != 1) {
    return CryptoError::Invalid;
  }
  std::fill(out, out + size, 0);
  std::size_t done = 0;
  while (done < size) {
    // Chunks of at most 1 MiB keep each length within int, so 3 MiB takes three updates.
    int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 20));
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + done, &written, out + done, chunk) != 1 || written != chunk) {
      return CryptoError::Invalid;
    }
    done += static_cast<std::size_t>(chunk);
  }
  return ok_status();
}

Result<Key32> random_key() {
  Key32 key;
  VESK_TRY(random_fill(key.data(), key.size()));
  return key;
}

}  // namespace vesk_crypto
