#include "base/base64.h"

#include <sodium.h>

namespace vesk_crypto {

std::string base64_encode(ByteView bytes) {
  const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(encoded, '\0');  // includes room for the terminating NUL
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(encoded - 1);
  return text;
}

bool base64_decode_canonical(std::string_view text, SecretBytes& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() % 4 != 0) return false;
  SecretBytes decoded(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignored characters; the whole text must be consumed. libsodium refuses
  // missing or extra padding and non-zero unused bits.
  if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  if (end != text.data() + text.size()) return false;
  decoded.resize(length);
  out = std::move(decoded);
  return true;
}

}  // namespace vesk_crypto
