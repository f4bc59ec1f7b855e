#include "base/base64.h"

#include <sodium.h>

namespace vesk_crypto {

namespace {

// 1 when lo <= c <= hi, else 0, without a branch on `c` (the text may be a key).
unsigned in_range(unsigned c, unsigned lo, unsigned hi) {
  return ((lo - 1 - c) & (c - hi - 1)) >> 31;
}

// 1 when `c` is a letter, a digit, '+' or '/' of the standard alphabet.
unsigned in_standard_alphabet(unsigned char c) {
  const unsigned v = c;
  return in_range(v, 'A', 'Z') | in_range(v, 'a', 'z') | in_range(v, '0', '9') | in_range(v, '+', '+') |
         in_range(v, '/', '/');
}

// Padded standard base64 of `bytes` written into `out` (wiped when released).
void encode_into(ByteView bytes, SecretBytes& out) {
  out.assign(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), 0);
  sodium_bin2base64(reinterpret_cast<char*>(out.data()), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
}

}  // namespace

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
  // Our own alphabet check: libsodium's decoder reads some bytes outside the
  // alphabet (0x80 to 0xFF) as if they were '/'. Only the last two characters
  // may be '=', and a '=' may only be followed by another one.
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_length = text.size() - padding;
  unsigned all_in_alphabet = 1;
  for (std::size_t i = 0; i < data_length; ++i) {
    all_in_alphabet &= in_standard_alphabet(static_cast<unsigned char>(text[i]));
  }
  if (all_in_alphabet == 0) return false;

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
  // The text must be exactly the padded encoding of what it decodes to.
  SecretBytes again;
  encode_into(view_of(decoded), again);
  if (again.size() != text.size() || sodium_memcmp(again.data(), text.data(), text.size()) != 0) return false;
  out = std::move(decoded);
  return true;
}

}  // namespace vesk_crypto
