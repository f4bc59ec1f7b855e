/*
 * Tests Ed25519 signing and verification, first against the RFC 8032 section 7.1 cases parsed from
 * a text file, then under strict rules. Each strict test builds an input that OpenSSL's lenient
 * check accepts but verify_raw must refuse: a small-order public key, a small-order R forged with
 * libsodium scalar arithmetic, and a non-canonical S. It also checks sizes that must be refused
 * and that fresh key pairs differ.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/digest.h"
#include "mls/crypto/crypto.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::hex_bytes;

// One parsed test block; each byte field is built up by appending its hex lines in order.
struct Rfc8032Case {
  std::string name;
  Bytes secret_key;
  Bytes public_key;
  Bytes message;
  Bytes signature;
};

// Reads the RFC 8032 section 7.1 text: each "-----TEST" block lists SECRET KEY,
// PUBLIC KEY, MESSAGE and SIGNATURE, each followed by indented hex lines.
std::vector<Rfc8032Case> load_rfc8032_cases() {
  // If the file cannot be opened, the loop reads nothing and the empty result fails the count
  // assertion in the test.
  std::ifstream in(vesk_test::vector_path("ed25519/ed25519-rfc8032-vectors.txt"));
  std::vector<Rfc8032Case> cases;
  std::string line;
  // Points at the field now being filled in cases.back(); it is null between fields.
  Bytes* field = nullptr;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(' ');
    // Leading spaces are stripped; a line of only spaces becomes empty.
    const std::string text = start == std::string::npos ? "" : line.substr(start);
    if (text.rfind("-----TEST", 0) == 0) {
      // rfind with position 0 is a prefix test. substr(5) drops the five dashes, so the name
      // starts at "TEST".
      cases.push_back(Rfc8032Case{text.substr(5), {}, {}, {}, {}});
      // push_back can move the earlier cases, so the old field pointer must not be used again.
      field = nullptr;
    } else if (cases.empty()) {
      continue;
    } else if (text.rfind("SECRET KEY:", 0) == 0) {
      field = &cases.back().secret_key;
    } else if (text.rfind("PUBLIC KEY:", 0) == 0) {
      field = &cases.back().public_key;
    } else if (text.rfind("MESSAGE", 0) == 0) {
      field = &cases.back().message;
    } else if (text.rfind("SIGNATURE:", 0) == 0) {
      field = &cases.back().signature;
    } else if (text.rfind("ALGORITHM:", 0) == 0 || text == "Ed25519" || text.rfind("-----", 0) == 0) {
      field = nullptr;
    } else if (field != nullptr && !text.empty()) {
      append(*field, hex_bytes(text));
    }
  }
  return cases;
}

TEST(Ed25519, Rfc8032Vectors) {
  const std::vector<Rfc8032Case> cases = load_rfc8032_cases();
  ASSERT_EQ(cases.size(), 5u);
  for (const Rfc8032Case& c : cases) {
    ASSERT_EQ(c.secret_key.size(), 32u) << c.name;
    ASSERT_EQ(c.signature.size(), 64u) << c.name;
    const SecretBytes seed = secret_copy(c.secret_key);
    auto pair = signature_key_pair_from_seed(view_of(seed));
    ASSERT_TRUE(pair.ok()) << c.name;
    EXPECT_EQ(pair->public_key, c.public_key) << c.name;
    auto signature = sign_raw(seed, c.message);
    ASSERT_TRUE(signature.ok()) << c.name;
    EXPECT_EQ(to_lower_hex(*signature), to_lower_hex(c.signature)) << c.name;
    EXPECT_TRUE(verify_raw(c.public_key, c.message, c.signature)) << c.name;

    Bytes other_message = c.message;
    other_message.push_back(0);
    EXPECT_FALSE(verify_raw(c.public_key, other_message, c.signature)) << c.name;
    Bytes flipped = c.signature;
    // Byte 10 lies within R, the first half of the signature.
    flipped[10] ^= 0x01;
    EXPECT_FALSE(verify_raw(c.public_key, c.message, flipped)) << c.name;
  }
  // Tests that multi-line messages were joined, not cut at the first line.
  EXPECT_EQ(cases[4].message.size(), 64u);
  EXPECT_EQ(cases[3].message.size(), 1023u);
}

// A lenient reference: OpenSSL's Ed25519 verification checks the equation but
// not the order of A and R. The cases below pass it, so they really satisfy
// the verification equation and are refused only by the strict rules.
bool lenient_verify(ByteView public_key, ByteView message, ByteView signature) {
  // Both handles are freed by their deleters on every return path.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Any failure in setting up counts as not verified. Ed25519 takes no separate digest, so the
  // digest argument is null.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// The encoding of the identity point (y = 1), a point of small order.
Bytes identity_point() {
  // Little-endian y = 1 with the sign bit clear.
  Bytes point(32, 0);
  point[0] = 1;
  return point;
}

TEST(Ed25519Strict, SmallOrderPublicKeyIsRefused) {
  // A = identity, R = identity, S = 0: [0]B = R + [k]A holds for every message.
  const Bytes public_key = identity_point();
  Bytes signature = identity_point();
  // The identity point serves as R, and the zero padding gives S = 0.
  signature.resize(64, 0);
  const Bytes message = {'a', 'n', 'y'};
  ASSERT_TRUE(lenient_verify(public_key, message, signature));
  EXPECT_FALSE(verify_raw(public_key, message, signature));
  EXPECT_FALSE(verify_with_label(public_key, "label", message, signature));
}

TEST(Ed25519Strict, SmallOrderRIsRefused) {
  // With a real key A = [a]B, R = identity and S = k * a mod L satisfy
  // [S]B = R + [k]A, where k = SHA-512(R || A || M) mod L.
  ASSERT_GE(sodium_init(), 0);
  const Bytes seed(32, 0x42);
  auto pair = signature_key_pair_from_seed(seed);
  ASSERT_TRUE(pair.ok());
  const Bytes message = {'h', 'i'};
  const Bytes r = identity_point();

  std::array<std::uint8_t, 64> expanded{};
  // The RFC 8032 key expansion: hash the seed, clamp the first 32 bytes, and treat them as the
  // secret scalar a.
  crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;
  // crypto_core_ed25519_scalar_reduce takes 64 bytes, so a is widened with zeros and reduced mod
  // L.
  std::array<std::uint8_t, 64> a_wide{};
  std::copy(expanded.begin(), expanded.begin() + 32, a_wide.begin());
  std::array<std::uint8_t, 32> a{};
  crypto_core_ed25519_scalar_reduce(a.data(), a_wide.data());

  Bytes k_input = r;
  append(k_input, pair->public_key);
  append(k_input, message);
  std::array<std::uint8_t, 64> k_wide{};
  crypto_hash_sha512(k_wide.data(), k_input.data(), k_input.size());
  std::array<std::uint8_t, 32> k{};
  crypto_core_ed25519_scalar_reduce(k.data(), k_wide.data());

  std::array<std::uint8_t, 32> s{};
  // s = k * a mod L, so [s]B = [k]A = R + [k]A, because R is the identity.
  crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
  Bytes signature = r;
  append(signature, ByteView(s.data(), s.size()));

  ASSERT_TRUE(lenient_verify(pair->public_key, message, signature));
  EXPECT_FALSE(verify_raw(pair->public_key, message, signature));
}

TEST(Ed25519Strict, NonCanonicalSAndWrongSizesAreRefused) {
  auto pair = generate_signature_key_pair();
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->private_key.size(), 32u);
  const Bytes message = {'m'};
  auto signature = sign_raw(pair->private_key, message);
  ASSERT_TRUE(signature.ok());
  ASSERT_TRUE(verify_raw(pair->public_key, message, *signature));

  // S + L encodes the same scalar non-canonically (L = 2^252 + 27742317777372353535851937790883648493).
  static const std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  // Adds L to S, the second 32 bytes, little-endian with carry. S < L < 2^253, so S + L < 2^254
  // fits in 32 bytes and the last carry is zero.
  Bytes non_canonical = *signature;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = non_canonical[32 + i] + kOrder[i] + carry;
    non_canonical[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  EXPECT_FALSE(verify_raw(pair->public_key, message, non_canonical));

  // A signature one byte short, and a public key one byte short, must both be refused.
  const Bytes short_signature(signature->begin(), signature->end() - 1);
  const Bytes short_key(pair->public_key.begin(), pair->public_key.end() - 1);
  EXPECT_FALSE(verify_raw(pair->public_key, message, short_signature));
  EXPECT_FALSE(verify_raw(short_key, message, *signature));

  const SecretBytes short_seed(31, 1);
  // Signing refuses a 31-byte seed, both raw and with a label.
  for (auto result : {sign_raw(short_seed, message), sign_with_label(short_seed, "l", message)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CryptoError::Invalid);
  }
  // Making a key pair refuses a 33-byte seed.
  auto bad_pair = signature_key_pair_from_seed(Bytes(33, 1));
  ASSERT_FALSE(bad_pair.ok());
  EXPECT_EQ(bad_pair.error(), CryptoError::Invalid);
}

TEST(Ed25519, FreshKeyPairsDiffer) {
  auto first = generate_signature_key_pair();
  auto second = generate_signature_key_pair();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->public_key, second->public_key);
  auto signature = sign_with_label(first->private_key, "Label", as_bytes("content"));
  ASSERT_TRUE(signature.ok());
  EXPECT_TRUE(verify_with_label(first->public_key, "Label", as_bytes("content"), *signature));
  // A signature under the first key must not verify under the second.
  EXPECT_FALSE(verify_with_label(second->public_key, "Label", as_bytes("content"), *signature));
}

}  // namespace
}  // namespace vesk_crypto::mls
