/*
 * Checks the suite's MLS crypto helpers against the crypto-basics.json known answers, then tests
 * their edges directly: reference labels, the expand length limit, AEAD refusals, constant-time
 * equality, the HpkeCiphertext encoding and bad HPKE keys. Each vector block is wrapped in a
 * TrackedVector, and expect_all_read at the end of the block makes the test fail if a field of
 * that block was never read.
 */
#include <gtest/gtest.h>

#include <string>

#include "hpke/hpke.h"
#include "mls/crypto/crypto.h"
#include "mls/wire/types.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::hex;
using vesk_test::Json;
using vesk_test::TrackedVector;

// Scans the parsed file for the first entry whose cipher_suite equals kCipherSuite. The file is
// parsed once, into a function-local static. If no entry matches, it records a non-fatal failure
// and returns a static empty Json, so the caller still gets a valid reference rather than one to a
// destroyed local.
const Json& suite_one_entry() {
  static const Json all = vesk_test::load_json("mls/crypto-basics.json");
  for (const Json& entry : all) {
    if (entry.at("cipher_suite").get<int>() == kCipherSuite) return entry;
  }
  static const Json none;
  ADD_FAILURE() << "no suite-1 entry in crypto-basics.json";
  return none;
}

TEST(CryptoBasicsVector, SuiteOne) {
  TrackedVector v(suite_one_entry(), "crypto-basics");
  EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);

  {
    // Each block reads its inputs from its own sub-object, compares the result with "out", and
    // then checks that every field of the sub-object was read.
    TrackedVector c(v.at("ref_hash"), "ref_hash");
    EXPECT_EQ(hex(ref_hash(c.text("label"), c.bytes("value"))), hex(c.bytes("out")));
    c.expect_all_read();
  }
  {
    TrackedVector c(v.at("expand_with_label"), "expand_with_label");
    auto out = expand_with_label(c.bytes("secret"), c.text("label"), c.bytes("context"), c.number("length"));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(hex(*out), hex(c.bytes("out")));
    c.expect_all_read();
  }
  {
    TrackedVector c(v.at("derive_secret"), "derive_secret");
    auto out = derive_secret(c.bytes("secret"), c.text("label"));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(hex(*out), hex(c.bytes("out")));
    c.expect_all_read();
  }
  {
    TrackedVector c(v.at("derive_tree_secret"), "derive_tree_secret");
    // The vector stores the generation as a JSON number, and derive_tree_secret takes it as a
    // 32-bit value.
    auto out = derive_tree_secret(c.bytes("secret"), c.text("label"), static_cast<std::uint32_t>(c.number("generation")),
                                  c.number("length"));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(hex(*out), hex(c.bytes("out")));
    c.expect_all_read();
  }
  {
    TrackedVector c(v.at("sign_with_label"), "sign_with_label");
    const SecretBytes private_key = secret_copy(c.bytes("priv"));
    const Bytes public_key = c.bytes("pub");
    const std::string label = c.text("label");
    const Bytes content = c.bytes("content");
    const Bytes signature = c.bytes("signature");

    auto pair = signature_key_pair_from_seed(view_of(private_key));
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(hex(pair->public_key), hex(public_key));
    // The vector's own signature must verify before our signer is compared with it, so a mismatch
    // can be traced to signing rather than to verification.
    EXPECT_TRUE(verify_with_label(public_key, label, content, signature));
    auto ours = sign_with_label(private_key, label, content);
    ASSERT_TRUE(ours.ok());
    EXPECT_TRUE(verify_with_label(public_key, label, content, *ours));
    // Ed25519 is deterministic: the same signature as the vector's.
    EXPECT_EQ(hex(*ours), hex(signature));
    // The label is bound: another label does not verify.
    EXPECT_FALSE(verify_with_label(public_key, label + "x", content, signature));
    c.expect_all_read();
  }
  {
    TrackedVector c(v.at("encrypt_with_label"), "encrypt_with_label");
    const SecretBytes private_key = secret_copy(c.bytes("priv"));
    const Bytes public_key = c.bytes("pub");
    const std::string label = c.text("label");
    const Bytes context = c.bytes("context");
    const Bytes plaintext = c.bytes("plaintext");

    // The vector gives both keys, so first check that the public key derived from the private key
    // matches the one given.
    auto derived_public = hpke::public_key_of(private_key);
    ASSERT_TRUE(derived_public.ok());
    EXPECT_EQ(hex(*derived_public), hex(public_key));
    // Opens a ciphertext made elsewhere, which checks decryption on its own.
    auto opened = decrypt_with_label(private_key, label, context, c.bytes("kem_output"), c.bytes("ciphertext"));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(hex(*opened), hex(plaintext));

    // HPKE encryption uses a fresh ephemeral key each time, so our ciphertext cannot match the
    // vector's bytes; it is checked by decrypting it instead.
    auto sealed = encrypt_with_label(public_key, label, context, plaintext);
    ASSERT_TRUE(sealed.ok());
    auto reopened = decrypt_with_label(private_key, label, context, sealed->kem_output, sealed->ciphertext);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(hex(*reopened), hex(plaintext));
    // Label and context are bound into the HPKE info.
    auto other_label = decrypt_with_label(private_key, label + "x", context, sealed->kem_output, sealed->ciphertext);
    ASSERT_FALSE(other_label.ok());
    EXPECT_EQ(other_label.error(), CryptoError::Invalid);
    auto other_context = decrypt_with_label(private_key, label, ByteView{}, sealed->kem_output, sealed->ciphertext);
    ASSERT_FALSE(other_context.ok());
    EXPECT_EQ(other_context.error(), CryptoError::Invalid);
    c.expect_all_read();
  }
  // Every sub-block has been read, and so has cipher_suite, so the outer vector must have no
  // unread field left.
  v.expect_all_read();
}

TEST(SuiteOperations, ReferenceLabels) {
  const Bytes value = {1, 2, 3};
  EXPECT_EQ(make_key_package_ref(value), ref_hash("MLS 1.0 KeyPackage Reference", value));
  EXPECT_EQ(make_proposal_ref(value), ref_hash("MLS 1.0 Proposal Reference", value));
  // The same value under the two labels must give two different references.
  EXPECT_NE(make_key_package_ref(value), make_proposal_ref(value));
}

// 255 times the hash size is the most HKDF-Expand can produce. One byte more is refused, and so is
// 0x10000, a length that no longer fits in 16 bits.
TEST(SuiteOperations, ExpandLengthBounds) {
  const Bytes secret(kHashSize, 7);
  auto longest = expand_with_label(secret, "label", ByteView{}, 255 * kHashSize);
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->size(), 255 * kHashSize);
  for (std::size_t length : {255 * kHashSize + 1, std::size_t{0x10000}}) {
    auto refused = expand_with_label(secret, "label", ByteView{}, length);
    ASSERT_FALSE(refused.ok()) << length;
    EXPECT_EQ(refused.error(), CryptoError::Invalid);
  }
}

TEST(SuiteOperations, AeadRoundTripAndRefusals) {
  const Bytes key(kAeadKeySize, 1);
  const Bytes nonce(kAeadNonceSize, 2);
  auto sealed = aead_seal(key, nonce, as_bytes("aad"), as_bytes("message"));
  ASSERT_TRUE(sealed.ok());
  // The sealed output is the plaintext length plus one tag: 7 bytes for "message" plus
  // kAeadTagSize.
  EXPECT_EQ(sealed->size(), 7 + kAeadTagSize);
  auto opened = aead_open(key, nonce, as_bytes("aad"), *sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(text_of(*opened), "message");

  Bytes tampered = *sealed;
  tampered[0] ^= 1;
  const Bytes short_key(kAeadKeySize - 1, 1);
  const Bytes long_nonce(kAeadNonceSize + 1, 2);
  // Only the last tag-sized bytes, which would be a valid length for an empty plaintext, but the
  // tag was computed over other text, so it must not open.
  const Bytes tag_only(sealed->end() - kAeadTagSize, sealed->end());
  // Too short to hold a tag at all, so the input must be refused before any authentication.
  const Bytes too_short(kAeadTagSize - 1, 0);
  struct Case {
    const char* name;
    ByteView key;
    ByteView nonce;
    std::string_view aad;
    ByteView ciphertext;
  };
  const Case cases[] = {
      {"tampered", key, nonce, "aad", tampered},
      {"other aad", key, nonce, "aae", *sealed},
      {"key of 15 bytes", short_key, nonce, "aad", *sealed},
      {"nonce of 13 bytes", key, long_nonce, "aad", *sealed},
      {"tag of another text", key, nonce, "aad", tag_only},
      {"shorter than a tag", key, nonce, "aad", too_short},
  };
  for (const Case& c : cases) {
    auto refused = aead_open(c.key, c.nonce, as_bytes(c.aad), c.ciphertext);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error(), CryptoError::Invalid) << c.name;
  }
  // Sealing also refuses a key of the wrong size, even with empty AAD and plaintext.
  auto bad_seal = aead_seal(short_key, nonce, ByteView{}, ByteView{});
  ASSERT_FALSE(bad_seal.ok());
  EXPECT_EQ(bad_seal.error(), CryptoError::Invalid);
}

TEST(SuiteOperations, ConstantTimeEquality) {
  const Bytes a = {1, 2, 3};
  const Bytes b = {1, 2, 4};
  const Bytes shorter = {1, 2};
  EXPECT_TRUE(equal_constant_time(a, a));
  EXPECT_FALSE(equal_constant_time(a, b));
  // Inputs of different lengths compare unequal, and two empty views compare equal.
  EXPECT_FALSE(equal_constant_time(a, shorter));
  EXPECT_TRUE(equal_constant_time(ByteView{}, ByteView{}));
}

TEST(HpkeCiphertextCodec, RoundTripAndTruncation) {
  const HpkeCiphertext value{Bytes(32, 0xAA), Bytes(20, 0xBB)};
  auto encoded = tls_encode(value);
  ASSERT_TRUE(encoded.ok());
  // Two length-prefixed vectors; at these sizes each prefix is one byte, so 1 + 32 + 1 + 20 bytes.
  EXPECT_EQ(encoded->size(), 1 + 32 + 1 + 20u);
  auto decoded = tls_decode_exact<HpkeCiphertext>(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, value);

  // Every strict prefix, including the empty one, must fail to decode. A trailing byte must also
  // fail, because the decode is exact.
  for (std::size_t cut = 0; cut < encoded->size(); ++cut) {
    auto truncated = tls_decode_exact<HpkeCiphertext>(ByteView(*encoded).first(cut));
    ASSERT_FALSE(truncated.ok()) << cut;
    EXPECT_EQ(truncated.error(), CryptoError::Invalid);
  }
  Bytes longer = *encoded;
  longer.push_back(0);
  EXPECT_FALSE(tls_decode_exact<HpkeCiphertext>(longer).ok());
}

TEST(SuiteOperations, EncryptWithLabelRefusesBadKeys) {
  // A 31-byte public key is refused before any encryption.
  auto refused = encrypt_with_label(Bytes(31, 9), "label", ByteView{}, as_bytes("x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
  auto pair = derive_hpke_key_pair(Bytes(32, 1));
  ASSERT_TRUE(pair.ok());
  auto sealed = encrypt_with_label(pair->public_key, "label", ByteView{}, as_bytes("x"));
  ASSERT_TRUE(sealed.ok());
  Bytes tampered = sealed->ciphertext;
  // Flipping the last ciphertext byte must make authentication fail, and the failure is reported
  // as Invalid.
  tampered.back() ^= 1;
  auto opened = decrypt_with_label(pair->private_key, "label", ByteView{}, sealed->kem_output, tampered);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls
