#include "text/utf8.h"

#include <cstdint>

namespace vesk_text {
namespace {

struct SequenceScan {
  std::size_t taken = 0;  // bytes that form the sequence, or the longest prefix of one
  bool complete = false;  // whether those bytes are a whole well-formed sequence
};

bool is_tail(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Well-formed UTF-8 byte sequences (RFC 3629 section 4):
//   UTF8-1 = %x00-7F
//   UTF8-2 = %xC2-DF UTF8-tail
//   UTF8-3 = %xE0 %xA0-BF UTF8-tail / %xE1-EC 2( UTF8-tail ) /
//            %xED %x80-9F UTF8-tail / %xEE-EF 2( UTF8-tail )
//   UTF8-4 = %xF0 %x90-BF 2( UTF8-tail ) / %xF1-F3 3( UTF8-tail ) /
//            %xF4 %x80-8F 2( UTF8-tail )
// The lead byte gives the length and the range of the second byte, which
// rules out overlong forms, surrogates and code points above U+10FFFF.
// `bytes` is not empty. A byte that starts no sequence counts as a prefix of
// one byte.
SequenceScan scan_sequence(ByteView bytes) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};  // a continuation byte or a byte that never leads
  }
  if (bytes.size() < 2 || bytes[1] < second_low || bytes[1] > second_high) return {1, false};
  std::size_t taken = 2;
  while (taken < length && taken < bytes.size() && is_tail(bytes[taken])) ++taken;
  return {taken, taken == length};
}

}  // namespace

std::size_t utf8_sequence_length(ByteView bytes) {
  if (bytes.empty()) return 0;
  const SequenceScan scan = scan_sequence(bytes);
  return scan.complete ? scan.taken : 0;
}

std::size_t utf8_ill_formed_length(ByteView bytes) {
  if (bytes.empty()) return 0;
  const SequenceScan scan = scan_sequence(bytes);
  return scan.complete ? 0 : scan.taken;
}

bool is_valid_utf8(ByteView bytes) {
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) return false;
    bytes = bytes.subspan(length);
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vesk_text
