// Strict UTF-8: the boundaries of each sequence form (RFC 3629 section 4),
// cut-off sequences, and whole texts.
#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "text/utf8.h"

namespace vesk_crypto {
namespace {

TEST(Utf8, SequenceLengthAtEachBoundary) {
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: refused
  };
  const Case cases[] = {
      {"", 0},
      {"a", 1},
      {std::string("\x00", 1), 1},
      {"\x7f", 1},
      {"\x80", 0},              // a tail byte cannot lead
      {"\xc1\xbf", 0},          // overlong two-byte form
      {"\xc2\x80", 2},          // U+0080
      {"\xdf\xbf", 2},          // U+07FF
      {"\xe0\x9f\xbf", 0},      // overlong three-byte form
      {"\xe0\xa0\x80", 3},      // U+0800
      {"\xed\x9f\xbf", 3},      // U+D7FF
      {"\xed\xa0\x80", 0},      // U+D800, a surrogate
      {"\xef\xbf\xbf", 3},      // U+FFFF
      {"\xf0\x8f\xbf\xbf", 0},  // overlong four-byte form
      {"\xf0\x90\x80\x80", 4},  // U+10000
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0},  // no such lead byte
      {"\xe2\x82", 0},          // cut off
      {"\xe2\x28\xa1", 0},      // a second byte that is no tail
      {"\xe2\x82\x28", 0},      // a third byte that is no tail
      {"\xc3\xa9tail", 2},      // only the first sequence counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_text::utf8_sequence_length(as_bytes(c.bytes)), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, WholeTexts) {
  EXPECT_TRUE(vesk_text::is_valid_utf8(as_bytes("")));
  EXPECT_TRUE(vesk_text::is_valid_utf8(as_bytes("caf\xc3\xa9 \xf0\x9f\x98\x80")));
  EXPECT_FALSE(vesk_text::is_valid_utf8(as_bytes("caf\xc3")));
  EXPECT_FALSE(vesk_text::is_valid_utf8(as_bytes("\xc3\xa9\xff")));
}

}  // namespace
}  // namespace vesk_crypto
