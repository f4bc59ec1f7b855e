#include "text/json_escape.h"

#include <cstring>

namespace vesk_text {
namespace {

bool needs_escape(std::uint8_t byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

}  // namespace

std::size_t escape_free_run(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // The high bit of a lane is set where a byte is zero, and possibly in lanes
  // above such a byte (a borrow), never when no byte is: exact for "any".
  const auto any_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    if ((below_space | any_zero(word ^ (kOnes * '"')) | any_zero(word ^ (kOnes * '\\'))) != 0) break;
  }
  while (i < text.size() && !needs_escape(static_cast<std::uint8_t>(text[i]))) ++i;
  return i;
}

std::size_t escape_sequence(std::uint8_t byte, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  switch (byte) {
    case '"':
      out[1] = '"';
      return 2;
    case '\\':
      out[1] = '\\';
      return 2;
    case 0x08:
      out[1] = 'b';
      return 2;
    case 0x09:
      out[1] = 't';
      return 2;
    case 0x0A:
      out[1] = 'n';
      return 2;
    case 0x0C:
      out[1] = 'f';
      return 2;
    case 0x0D:
      out[1] = 'r';
      return 2;
    default:
      out[1] = 'u';
      out[2] = '0';
      out[3] = '0';
      out[4] = kHex[byte >> 4];
      out[5] = kHex[byte & 0x0F];
      return 6;
  }
}

}  // namespace vesk_text
