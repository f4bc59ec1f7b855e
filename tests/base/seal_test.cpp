/*
 * Checks that sealed blobs open again with the same key and associated data, and that two seals of
 * the same input differ. It also checks the length limits on both sides, that any changed bit,
 * other associated data or another key is refused, and that random_key gives distinct keys.
 */
#include <gtest/gtest.h>

#include "base/random.h"
#include "base/seal.h"

namespace vesk_crypto {
namespace {

// Every byte of the key takes the one fill value, so each test gets a fixed key and different
// fills give different keys.
Key32 fixed_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Key32(bytes);
}

TEST(Seal, EmptyPlaintextRoundTrip) {
  Key32 key = fixed_key(7);
  auto blob = seal(key, as_bytes("ad"), ByteView{});
  ASSERT_TRUE(blob.ok());
  // An empty plaintext still gives 28 bytes, so sealing adds 28 bytes of its own.
  EXPECT_EQ(blob->size(), 28u);
  auto plain = open(key, as_bytes("ad"), *blob);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->empty());
}

TEST(Seal, SameInputTwiceGivesDifferentBlobsThatBothOpen) {
  Key32 key = fixed_key(1);
  auto a = seal(key, as_bytes("x"), as_bytes("hello"));
  auto b = seal(key, as_bytes("x"), as_bytes("hello"));
  ASSERT_TRUE(a.ok() && b.ok());
  // Equal inputs give different blobs, so each seal draws something fresh.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(text_of(*open(key, as_bytes("x"), *a)), "hello");
  EXPECT_EQ(text_of(*open(key, as_bytes("x"), *b)), "hello");
}

TEST(Seal, LengthBounds) {
  Key32 key = fixed_key(2);
  Bytes largest(kMaxSealPlaintext, 0x41);
  auto blob = seal(key, ByteView{}, largest);
  ASSERT_TRUE(blob.ok());
  // 67108892 is kMaxSealPlaintext plus the 28 added bytes, so the largest plaintext is 67108864
  // bytes.
  EXPECT_EQ(blob->size(), 67108892u);
  auto back = open(key, ByteView{}, *blob);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->size(), kMaxSealPlaintext);

  largest.push_back(0);
  auto too_long = seal(key, ByteView{}, largest);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), CryptoError::Invalid);

  // The sizes are empty, one byte short of the 28-byte minimum, and one past the largest blob;
  // each is refused as Invalid.
  for (std::size_t size : {std::size_t{0}, std::size_t{27}, kMaxSealedBlob + 1}) {
    Bytes input(size, 0);
    auto result = open(key, ByteView{}, input);
    ASSERT_FALSE(result.ok()) << size;
    EXPECT_EQ(result.error(), CryptoError::Invalid);
  }
}

TEST(Seal, AnyChangeFailsAuthentication) {
  Key32 key = fixed_key(3);
  const std::string ad = "vesk/test/v1/ad";
  auto blob = seal(key, as_bytes(ad), as_bytes("secret text"));
  ASSERT_TRUE(blob.ok());

  // The low bit of each byte in turn is flipped, so every byte of the blob is covered.
  for (std::size_t i = 0; i < blob->size(); ++i) {
    Bytes flipped = *blob;
    flipped[i] ^= 0x01;
    auto result = open(key, as_bytes(ad), flipped);
    ASSERT_FALSE(result.ok()) << "bit flip at " << i;
    EXPECT_EQ(result.error(), CryptoError::Invalid);
  }
  std::string other_ad = ad;
  other_ad.back() = 'x';
  EXPECT_FALSE(open(key, as_bytes(other_ad), *blob).ok());
  EXPECT_FALSE(open(key, ByteView{}, *blob).ok());
  EXPECT_FALSE(open(fixed_key(4), as_bytes(ad), *blob).ok());
}

TEST(Seal, EmptyAssociatedDataDiffersFromNonEmpty) {
  Key32 key = fixed_key(5);
  auto blob = seal(key, ByteView{}, as_bytes("p"));
  ASSERT_TRUE(blob.ok());
  EXPECT_TRUE(open(key, ByteView{}, *blob).ok());
  // A single NUL byte as associated data must not pass for empty associated data.
  EXPECT_FALSE(open(key, as_bytes(std::string(1, '\0')), *blob).ok());
}

TEST(RandomKey, TwoCallsDiffer) {
  auto a = random_key();
  auto b = random_key();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(equal_bytes(a->view(), b->view()));
}

}  // namespace
}  // namespace vesk_crypto
