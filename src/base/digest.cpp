/*
 * Computes SHA-256 through OpenSSL's one-shot EVP_Digest and turns any failure into an
 * internal_failure instead of a returned error. It also converts bytes to lowercase hexadecimal
 * and back. The decoder accepts either case, but refuses odd-length text and any non-hex
 * character.
 */
#include "base/digest.h"

#include <openssl/evp.h>

#include "base/internal_failure.h"

#include <cstdlib>
#include <cstdio>

namespace vesk_crypto {

Sha256Digest sha256(ByteView data) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // The written size is also checked against the 32-byte array, so a short digest is never
  // returned.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    // SHA-256 over memory cannot fail short of a broken library.
    internal_failure("SHA-256");
  }
  return digest;
}

std::string to_lower_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Bytes> from_hex(std::string_view text) {
  // Two digits make each byte, so odd-length text cannot decode.
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hex_value(text[i]);
    int low = hex_value(text[i + 1]);
    // Stops at the first bad pair and returns nullopt, dropping any bytes already decoded.
    if (high < 0 || low < 0) return std::nullopt;
    // Example: "a5" gives high 10 and low 5, so 10 << 4 | 5 = 0xA5.
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

}  // namespace vesk_crypto
