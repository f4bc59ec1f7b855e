#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/digest.h"

namespace vesk_crypto {
namespace {

struct DecodeCase {
  const char* text;
  bool accepted;
  const char* hex;  // expected bytes when accepted
};

TEST(Base64, CanonicalDecoding) {
  const DecodeCase cases[] = {
      {"", true, ""},
      {"AA==", true, "00"},
      {"AAE=", true, "0001"},
      {"AAEC", true, "000102"},
      {"+/+/", true, "fbffbf"},
      {"AA", false, ""},       // padding missing
      {"AA=", false, ""},      // one '=' too few
      {"AA===", false, ""},    // too many
      {"AB==", false, ""},     // non-zero unused bits
      {"AAF=", false, ""},     // non-zero unused bits, one '='
      {"AA ==", false, ""},    // space inside
      {"AA==\n", false, ""},   // line feed after
      {"A===", false, ""},
      {"=AAA", false, ""},
      {"AA=A", false, ""},
      {"-_==", false, ""},     // URL-safe alphabet
      {"AAAA====", false, ""},
  };
  for (const auto& c : cases) {
    SecretBytes out;
    const bool accepted = base64_decode_canonical(c.text, out);
    EXPECT_EQ(accepted, c.accepted) << "'" << c.text << "'";
    if (accepted && c.accepted) {
      EXPECT_EQ(to_lower_hex(view_of(out)), c.hex) << c.text;
    }
  }
}

TEST(Base64, EncodeRoundTripsEveryLength) {
  Bytes data;
  for (int size = 0; size < 70; ++size) {
    std::string text = base64_encode(data);
    EXPECT_EQ(text.size(), base64_length(data.size()));
    SecretBytes back;
    ASSERT_TRUE(base64_decode_canonical(text, back)) << text;
    EXPECT_EQ(to_public_copy(back), data);
    data.push_back(static_cast<std::uint8_t>(size * 37 + 11));
  }
}

TEST(Hex, LowercaseAndBack) {
  Bytes bytes = {0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ(to_lower_hex(bytes), "00ab7fff");
  EXPECT_EQ(from_hex("00AB7fff"), bytes);
  EXPECT_FALSE(from_hex("0").has_value());
  EXPECT_FALSE(from_hex("zz").has_value());
}

TEST(Sha256, KnownAnswer) {
  EXPECT_EQ(to_lower_hex(sha256(as_bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_lower_hex(sha256(ByteView{})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace vesk_crypto
