// bench_seal: throughput of seal and vesk_crypto::open on 64 KiB and 10 MiB
// plaintexts, next to raw OpenSSL EVP AES-256-GCM on the same data in the same
// run, and their ratio (target: at least 0.9). The raw baseline makes a new
// cipher context per message like seal does, but writes into a buffer that is
// allocated once, and uses a fixed nonce: it is the cipher's cost alone.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "base/seal.h"
#include "bench_support.h"

namespace {

using vesk_bench::Clock;
using vesk_bench::fail;
using vesk_crypto::Bytes;
using vesk_crypto::ByteView;
using vesk_crypto::Key32;

// Bytes per second of `run` over `iterations` messages of `size` bytes; the
// best of three rounds, after one warm-up message.
double throughput(std::size_t size, int iterations, const std::function<void()>& run) {
  run();
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) run();
    const double seconds = vesk_bench::seconds_since(start);
    const double rate = static_cast<double>(size) * iterations / seconds;
    if (rate > best) best = rate;
  }
  return best;
}

// One AES-256-GCM encryption or decryption with a fresh context.
void raw_gcm(bool encrypt, const Key32& key, const std::uint8_t* nonce, ByteView aad, const std::uint8_t* in,
             std::size_t size, std::uint8_t* out, std::uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_CipherUpdate(ctx, out, &length, in, static_cast<int>(size)) == 1;
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
  ok = ok && EVP_CipherFinal_ex(ctx, out + length, &length) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) fail("raw AES-256-GCM");
}

void measure(const char* label, std::size_t size, int iterations) {
  Key32 key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  const Bytes aad = {'v', 'e', 's', 'k', '/', 'b', 'e', 'n', 'c', 'h'};
  Bytes plaintext(size);
  for (std::size_t i = 0; i < size; ++i) plaintext[i] = static_cast<std::uint8_t>(i * 31);

  auto blob = vesk_crypto::seal(key, aad, plaintext);
  if (!blob.ok()) fail("seal");
  const Bytes sealed = *blob;

  const double seal_rate = throughput(size, iterations, [&] {
    if (!vesk_crypto::seal(key, aad, plaintext).ok()) fail("seal");
  });
  const double open_rate = throughput(size, iterations, [&] {
    if (!vesk_crypto::open(key, aad, sealed).ok()) fail("open");
  });

  Bytes out(size + 28);
  std::uint8_t tag[16];
  const std::uint8_t nonce[12] = {};
  raw_gcm(true, key, nonce, aad, plaintext.data(), size, out.data(), tag);
  const Bytes raw_ciphertext(out.begin(), out.begin() + static_cast<long>(size));
  std::uint8_t raw_tag[16];
  std::copy(tag, tag + 16, raw_tag);
  const double raw_encrypt_rate = throughput(size, iterations, [&] {
    raw_gcm(true, key, nonce, aad, plaintext.data(), size, out.data(), tag);
  });
  const double raw_decrypt_rate = throughput(size, iterations, [&] {
    raw_gcm(false, key, nonce, aad, raw_ciphertext.data(), size, out.data(), raw_tag);
  });

  const double mib = 1024.0 * 1024.0;
  std::printf("%-8s seal %8.1f MiB/s   raw encrypt %8.1f MiB/s   ratio %.2f (target >= 0.90)\n", label,
              seal_rate / mib, raw_encrypt_rate / mib, seal_rate / raw_encrypt_rate);
  std::printf("%-8s open %8.1f MiB/s   raw decrypt %8.1f MiB/s   ratio %.2f (target >= 0.90)\n", label,
              open_rate / mib, raw_decrypt_rate / mib, open_rate / raw_decrypt_rate);
}

}  // namespace

int main() {
  measure("64 KiB", 64 * 1024, 4096);
  measure("10 MiB", 10 * 1024 * 1024, 24);
  return 0;
}
