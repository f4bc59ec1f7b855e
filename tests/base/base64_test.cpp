#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"

namespace vesk_crypto {
namespace {

// The decoders: the constant-time one for secrets, the table one for public
// values, and the table one writing in place into a buffer sized by
// bounded_base64_size. They must accept exactly the same texts, agree on the
// bytes, and refuse with CryptoError::Invalid only.
std::optional<Bytes> accepted_or_nothing(const Status& status, Bytes bytes) {
  if (status.ok()) return bytes;
  EXPECT_EQ(status.error(), CryptoError::Invalid);
  return std::nullopt;
}

std::optional<Bytes> decode_secret(std::string_view text, std::size_t limit) {
  Result<SecretBytes> decoded = decode_secret_base64(text, limit);
  if (!decoded.ok()) return accepted_or_nothing(decoded.error(), {});
  return to_public_copy(*decoded);
}

std::optional<Bytes> decode_public(std::string_view text, std::size_t limit) {
  Result<Bytes> decoded = decode_public_base64(text, limit);
  if (!decoded.ok()) return accepted_or_nothing(decoded.error(), {});
  return *decoded;
}

std::optional<Bytes> decode_in_place(std::string_view text, std::size_t limit) {
  Result<std::size_t> size = bounded_base64_size(text, limit);
  if (!size.ok()) return accepted_or_nothing(size.error(), {});
  Bytes out(*size, 0x55);
  const Status decoded = decode_public_base64_into(text, out);
  return accepted_or_nothing(decoded, std::move(out));
}

struct Decoder {
  const char* name;
  std::optional<Bytes> (*decode)(std::string_view, std::size_t);
};
constexpr Decoder kDecoders[] = {{"constant-time", decode_secret}, {"public", decode_public}, {"in place", decode_in_place}};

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
      {"\x8au1l", false, ""},  // a byte above 0x7F is not '/'
      {"/u1l", true, "feed65"},
      {"\xff\xff==", false, ""},
      {"AA\xbd=", false, ""},
      {"AAAA====", false, ""},
  };
  for (const Decoder& decoder : kDecoders) {
    for (const auto& c : cases) {
      const std::optional<Bytes> decoded = decoder.decode(c.text, kNoBase64Limit);
      EXPECT_EQ(decoded.has_value(), c.accepted) << decoder.name << " '" << c.text << "'";
      if (decoded && c.accepted) {
        EXPECT_EQ(to_lower_hex(*decoded), c.hex) << decoder.name << " " << c.text;
      }
    }
  }
}

TEST(Base64, ALimitBoundsTheTextBeforeDecodingAndTheBytesAfter) {
  const std::string key32 = std::string(43, 'A') + "=";  // 44 characters, 32 bytes
  struct Case {
    std::string text;
    std::size_t limit;
    bool accepted;
    std::size_t size;
  };
  const Case cases[] = {
      {"", 0, true, 0},
      {"", 32, true, 0},
      {key32, 32, true, 32},
      {key32, 31, false, 0},                          // 44 characters fit 31 bytes, but 32 come out
      {std::string(42, 'A') + "==", 32, true, 31},
      {std::string(44, 'A'), 32, false, 0},           // 33 bytes
      {std::string(48, 'A'), 32, false, 0},           // over 44 characters
      {std::string(43, 'A'), 32, false, 0},           // padding missing
      {std::string(42, 'A') + "B=", 32, false, 0},    // non-zero trailing bits
      {"AA==", 0, false, 0},
      {"AA==", 1, true, 1},
      {"AAAA", kNoBase64Limit, true, 3},
  };
  for (const Decoder& decoder : kDecoders) {
    for (const auto& c : cases) {
      const std::optional<Bytes> decoded = decoder.decode(c.text, c.limit);
      EXPECT_EQ(decoded.has_value(), c.accepted) << decoder.name << " " << c.text << " / " << c.limit;
      if (decoded && c.accepted) {
        EXPECT_EQ(decoded->size(), c.size) << decoder.name << " " << c.text;
      }
    }
  }
}

TEST(Base64, InPlaceDecodingNeedsABufferOfTheDecodedSize) {
  for (const std::size_t size : {0u, 1u, 3u}) {
    Bytes out(size);
    EXPECT_FALSE(decode_public_base64_into("AAE=", out).ok()) << size;
  }
  Bytes out(2);
  EXPECT_TRUE(decode_public_base64_into("AAE=", out).ok());
  EXPECT_EQ(to_lower_hex(out), "0001");
}

// An independent, plain reading of the canonical form: each data character's
// place in the alphabet, padding only at the end, unused bits zero.
std::optional<Bytes> reference_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  Bytes out;
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const std::size_t sextet = kAlphabet.find(text[i]);
    if (sextet == std::string_view::npos) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(sextet);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  if (bits != 0) return std::nullopt;  // unused bits
  // Two '=' stand for one byte in the last group, one '=' for two.
  if (out.size() % 3 != (padding == 0 ? 0u : 3 - padding)) return std::nullopt;
  return out;
}

TEST(Base64, EveryByteValueInEveryPosition) {
  // Texts with two, one and no '=' at the end.
  for (const std::string base : {"AAECAw==", "AAECAwQ=", "AAECAwQF", "+/+/AA=="}) {
    for (std::size_t position = 0; position < base.size(); ++position) {
      for (int value = 0; value < 256; ++value) {
        std::string text = base;
        text[position] = static_cast<char>(value);
        const std::optional<Bytes> expected = reference_decode(text);
        for (const Decoder& decoder : kDecoders) {
          const std::optional<Bytes> decoded = decoder.decode(text, kNoBase64Limit);
          ASSERT_EQ(decoded.has_value(), expected.has_value())
              << decoder.name << " " << base << " byte " << value << " at " << position;
          if (decoded) {
            EXPECT_EQ(*decoded, *expected) << decoder.name << " " << base << " byte " << value << " at " << position;
            EXPECT_EQ(base64_encode(*decoded), text);
          }
        }
      }
    }
  }
}

TEST(Base64, EncodeRoundTripsEveryLength) {
  Bytes data;
  for (int size = 0; size < 70; ++size) {
    std::string text = base64_encode(data);
    EXPECT_EQ(base64_encode_public(data), text);
    EXPECT_EQ(text.size(), base64_length(data.size()));
    for (const Decoder& decoder : kDecoders) {
      const std::optional<Bytes> back = decoder.decode(text, data.size());
      ASSERT_TRUE(back.has_value()) << decoder.name << " " << text;
      EXPECT_EQ(*back, data) << decoder.name;
    }
    data.push_back(static_cast<std::uint8_t>(size * 37 + 11));
  }
}

// The public encoder writes the constant-time encoder's text for every byte
// value in every position of the last group, whole or cut short.
TEST(Base64, PublicEncoderWritesTheSameText) {
  for (const std::size_t size : {1u, 2u, 3u, 4u, 5u, 6u}) {
    for (std::size_t position = 0; position < size; ++position) {
      for (int value = 0; value < 256; ++value) {
        Bytes data(size, 0xA5);
        data[position] = static_cast<std::uint8_t>(value);
        ASSERT_EQ(base64_encode_public(data), base64_encode(data)) << size << " " << position << " " << value;
      }
    }
  }
  EXPECT_EQ(base64_encode_public(ByteView{}), "");
  EXPECT_EQ(base64_encode_public(as_bytes("foobar")), "Zm9vYmFy");  // RFC 4648 section 10
  EXPECT_EQ(base64_encode_public(as_bytes("fooba")), "Zm9vYmE=");
  EXPECT_EQ(base64_encode_public(as_bytes("foob")), "Zm9vYg==");
}

// The seeds of the base64 fuzz target, and each of them cut short, with a
// byte added and with its last data character changed: the decoders give
// the same answer as the plain reading.
TEST(Base64, DecodersAgreeOnTheFuzzCorpus) {
  std::size_t seeds = 0;
  for (const auto& file : std::filesystem::directory_iterator(VESK_FUZZ_CORPUS_DIR "/base64")) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++seeds;
    std::vector<std::string> texts = {seed, seed + "=", seed + "A", seed.substr(0, seed.size() / 2)};
    if (!seed.empty()) texts.push_back(seed.substr(0, seed.size() - 1));
    for (std::size_t at = 0; at < seed.size(); at += 3) {
      std::string flipped = seed;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
      texts.push_back(flipped);
    }
    for (const std::string& text : texts) {
      const std::optional<Bytes> expected = reference_decode(text);
      for (const Decoder& decoder : kDecoders) {
        const std::optional<Bytes> decoded = decoder.decode(text, kNoBase64Limit);
        EXPECT_EQ(decoded.has_value(), expected.has_value()) << decoder.name << " " << file.path() << " '" << text << "'";
        if (decoded && expected) {
          EXPECT_EQ(*decoded, *expected) << decoder.name << " " << text;
        }
      }
    }
  }
  EXPECT_GT(seeds, 0u);
}

TEST(Hex, LowercaseTwoDigitsPerByteAndBack) {
  const struct {
    Bytes bytes;
    const char* hex;
  } cases[] = {
      {{}, ""},
      {{0x00, 0x0a, 0xf0, 0xff}, "000af0ff"},
      {{0x00, 0x0f, 0xab, 0xff}, "000fabff"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_hex(c.bytes), c.hex);
    EXPECT_EQ(from_hex(c.hex), c.bytes) << c.hex;
  }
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
