#include "bin/desktop/path_text.h"

#include <cstdint>

#include "base/bytes.h"
#include "base/utf8.h"

namespace vesk_crypto::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_tail(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The length of the ill-formed sequence at the start of `bytes` that one
// U+FFFD replaces: the lead byte and the continuation bytes that still fit a
// well-formed sequence (RFC 3629 ranges), at least one byte.
std::size_t ill_formed_length(ByteView bytes) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 1;  // a continuation byte or a byte that never leads
  }
  if (bytes.size() < 2 || bytes[1] < second_low || bytes[1] > second_high) return 1;
  std::size_t taken = 2;
  while (taken < length && taken < bytes.size() && is_tail(bytes[taken])) ++taken;
  return taken;
}

}  // namespace

std::string display_text(std::string_view text) {
  ByteView bytes = as_bytes(text);
  std::string out;
  out.reserve(text.size());
  while (!bytes.empty()) {
    const std::size_t valid = utf8_sequence_length(bytes);
    if (valid > 0) {
      out.append(as_text(bytes.first(valid)));
      bytes = bytes.subspan(valid);
    } else {
      out.append(kReplacement);
      bytes = bytes.subspan(ill_formed_length(bytes));
    }
  }
  return out;
}

std::string path_display_text(const std::filesystem::path& path) {
  return display_text(std::string_view(path.native()));
}

}  // namespace vesk_crypto::host
