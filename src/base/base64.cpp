#include "base/base64.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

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

// The value of each byte in the standard alphabet; kNotInAlphabet for every
// other byte ('=' included).
constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr std::array<std::uint8_t, 256> make_sextets() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kSextets = make_sextets();

// For the i-th character of a group of four, its sextet already shifted to
// its place in the group's 24 bits; kOutside for a byte outside the alphabet.
constexpr std::uint32_t kOutside = 0x80000000;
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_group_tables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (std::size_t position = 0; position < 4; ++position) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint8_t sextet = kSextets[byte];
      tables[position][byte] =
          sextet == kNotInAlphabet ? kOutside : std::uint32_t{sextet} << (6 * (3 - position));
    }
  }
  return tables;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kGroupTables = make_group_tables();

// The number of '=' that end a text whose length is a multiple of four: two
// when the last two characters are '=', one when only the last one is.
std::size_t padding_of(std::string_view text) {
  if (text.back() != '=') return 0;
  return text[text.size() - 2] == '=' ? 2 : 1;
}

// The text length bound, which comes before any decoding.
bool too_long_for(std::string_view text, std::size_t limit) {
  constexpr std::size_t kLargestLimit = std::numeric_limits<std::size_t>::max() / 4 * 3 - 2;
  return limit <= kLargestLimit && text.size() > base64_length(limit);
}

// The bytes a text decodes to; for a text whose length is not a multiple of
// four (refused by every decoder), three per whole group.
std::size_t decoded_size(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return text.size() / 4 * 3;
  return text.size() / 4 * 3 - padding_of(text);
}

// The constant-time decoding of a canonical text, or nothing.
bool decode_canonical(std::string_view text, SecretBytes& out) {
  if (text.empty()) return true;
  if (text.size() % 4 != 0) return false;
  // Our own alphabet check: libsodium's decoder reads some bytes outside the
  // alphabet (0x80 to 0xFF) as if they were '/'. Only the last two characters
  // may be '=', and a '=' may only be followed by another one.
  const std::size_t data_length = text.size() - padding_of(text);
  unsigned all_in_alphabet = 1;
  for (std::size_t i = 0; i < data_length; ++i) {
    all_in_alphabet &= in_standard_alphabet(static_cast<unsigned char>(text[i]));
  }
  if (all_in_alphabet == 0) return false;

  SecretBytes decoded(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignored characters; the whole text must be consumed. libsodium refuses
  // a number of '=' that does not complete the last group and non-zero unused
  // bits, which with the checks above leaves exactly the canonical texts.
  if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  if (end != text.data() + text.size()) return false;
  decoded.resize(length);
  out = std::move(decoded);
  return true;
}

// The table decoding of a canonical text written at `out`, which has room
// for decoded_size(text) bytes; false for any other text.
bool decode_table(std::string_view text, std::uint8_t* out) {
  if (text.empty()) return true;
  if (text.size() % 4 != 0) return false;
  const std::size_t padding = padding_of(text);
  const std::size_t data_length = text.size() - padding;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // Whole groups of four data characters: three bytes each. A character
  // outside the alphabet sets kOutside in `refused`, checked once at the end.
  std::uint32_t refused = 0;
  std::size_t i = 0;
  for (; i + 4 <= data_length; i += 4) {
    const std::uint32_t group = kGroupTables[0][in[i]] | kGroupTables[1][in[i + 1]] | kGroupTables[2][in[i + 2]] |
                                kGroupTables[3][in[i + 3]];
    refused |= group;
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
    out += 3;
  }
  if ((refused & kOutside) != 0) return false;
  // The last group: two data characters and "==" (one byte, the low four
  // bits of the second character unused), or three and "=" (two bytes, the
  // low two bits of the third unused). Unused bits must be zero.
  const auto sextet = [&](std::size_t at) { return kSextets[in[at]]; };
  if (padding == 2) {
    const std::uint8_t a = sextet(i), b = sextet(i + 1);
    if ((a | b) > 63 || (b & 0x0F) != 0) return false;
    out[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
  } else if (padding == 1) {
    const std::uint8_t a = sextet(i), b = sextet(i + 1), c = sextet(i + 2);
    if ((a | b | c) > 63 || (c & 0x03) != 0) return false;
    out[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<std::uint8_t>(b << 4 | c >> 2);
  }
  return true;
}

}  // namespace

std::string base64_encode(ByteView bytes) {
  const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(encoded, '\0');  // includes room for the terminating NUL
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(encoded - 1);
  return text;
}

void base64_encode_into(ByteView bytes, char* out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
  *out++ = kAlphabet[group >> 18];
  *out++ = kAlphabet[(group >> 12) & 0x3F];
  *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
  *out = '=';
}

std::string base64_encode_public(ByteView bytes) {
  std::string text(base64_length(bytes.size()), '\0');
  base64_encode_into(bytes, text.data());
  return text;
}

Result<SecretBytes> decode_secret_base64(std::string_view text, std::size_t limit) {
  if (too_long_for(text, limit)) return CryptoError::Invalid;
  SecretBytes bytes;
  if (!decode_canonical(text, bytes)) return CryptoError::Invalid;
  if (bytes.size() > limit) return CryptoError::Invalid;
  return bytes;
}

Result<std::size_t> bounded_base64_size(std::string_view text, std::size_t limit) {
  if (too_long_for(text, limit)) return CryptoError::Invalid;
  const std::size_t size = decoded_size(text);
  if (size > limit) return CryptoError::Invalid;
  return size;
}

Status decode_public_base64_into(std::string_view text, std::span<std::uint8_t> out) {
  if (out.size() != decoded_size(text) || !decode_table(text, out.data())) return CryptoError::Invalid;
  return ok_status();
}

Result<Bytes> decode_public_base64(std::string_view text, std::size_t limit) {
  VESK_ASSIGN_OR_RETURN(const std::size_t size, bounded_base64_size(text, limit));
  Bytes bytes(size);
  VESK_TRY(decode_public_base64_into(text, bytes));
  return bytes;
}

}  // namespace vesk_crypto
