// What the suite operations keep and reuse instead of computing again: the
// signer's expanded Ed25519 key, an EncryptContext prepared once for many
// recipients, and a recipient's public key that the caller already holds.
// Each shortcut must give exactly what the long way gives.
#include <gtest/gtest.h>

#include <string>

#include "base/ed25519.h"
#include "hpke/hpke.h"
#include "mls/crypto/crypto.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::hex;

// Ed25519 is deterministic, so the kept key and the bare seed must give the
// same bytes, in every way a pair can be held.
TEST(SignerKey, KeptExpansionSignsLikeTheSeed) {
  auto pair = generate_signature_key_pair();
  auto other = generate_signature_key_pair();
  ASSERT_TRUE(pair.ok() && other.ok());
  ASSERT_FALSE(pair->signing_key.empty());
  EXPECT_EQ(hex(pair->signing_key.public_key()), hex(pair->public_key));
  const Bytes message = to_bytes(as_bytes("content"));
  auto from_seed = sign_with_label(pair->private_key, "Label", message);
  ASSERT_TRUE(from_seed.ok());

  // A pair assembled by hand has no kept key; a pair whose seed was replaced
  // after it was made must sign with its new seed, not the stale expansion.
  const SignatureKeyPair by_hand{pair->private_key, pair->public_key, {}};
  SignatureKeyPair reseeded = *other;
  reseeded.private_key = pair->private_key;
  auto loaded = signature_key_pair_from_seed(view_of(pair->private_key));
  ASSERT_TRUE(loaded.ok());
  struct Case {
    const char* name;
    const SignatureKeyPair* pair;
  };
  const Case cases[] = {{"generated", &*pair}, {"loaded from the seed", &*loaded}, {"by hand", &by_hand},
                        {"seed replaced", &reseeded}};
  for (const Case& c : cases) {
    auto signature = sign_with_label(*c.pair, "Label", message);
    ASSERT_TRUE(signature.ok()) << c.name;
    EXPECT_EQ(hex(*signature), hex(*from_seed)) << c.name;
    EXPECT_TRUE(verify_with_label(pair->public_key, "Label", message, *signature)) << c.name;
  }
}

TEST(SignerKey, EmptyOrBadKeysSignNothing) {
  const ed25519::SigningKey empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.public_key().empty());
  auto unsigned_message = empty.sign(as_bytes("m"));
  ASSERT_FALSE(unsigned_message.ok());
  EXPECT_EQ(unsigned_message.error(), CryptoError::Invalid);

  for (std::size_t size : {31u, 33u}) {
    auto refused = ed25519::SigningKey::from_seed(Bytes(size, 7));
    ASSERT_FALSE(refused.ok()) << size;
    EXPECT_EQ(refused.error(), CryptoError::Invalid) << size;
  }
  // A pair without a kept key and with a short seed fails like the seed alone.
  const SignatureKeyPair short_seed{SecretBytes(31, 1), Bytes(32, 2), {}};
  auto refused = sign_raw(short_seed, as_bytes("m"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);

  auto key = ed25519::SigningKey::from_seed(Bytes(32, 7));
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(key->expands(Bytes(32, 7)));
  EXPECT_FALSE(key->expands(Bytes(32, 8)));
  EXPECT_FALSE(key->expands(Bytes(31, 7)));
}

// EncryptWithLabel under a prepared EncryptContext decrypts with
// DecryptWithLabel of the same label and context, with the public key
// computed or supplied, and under no other label or context.
TEST(PreparedEncryptContext, DecryptsLikeEncryptWithLabel) {
  auto recipient = hpke::generate_key_pair();
  ASSERT_TRUE(recipient.ok());
  const Bytes context(5000, 0x3c);  // long, like an encrypted GroupInfo
  auto prepared = prepare_encrypt_context("Welcome", context);
  ASSERT_TRUE(prepared.ok());
  auto sealed = encrypt_with_label(recipient->public_key, *prepared, as_bytes("secrets"));
  auto plain = encrypt_with_label(recipient->public_key, "Welcome", context, as_bytes("secrets"));
  ASSERT_TRUE(sealed.ok() && plain.ok());

  for (const HpkeCiphertext* ciphertext : {&*sealed, &*plain}) {
    auto computed_key =
        decrypt_with_label(recipient->private_key, "Welcome", context, ciphertext->kem_output, ciphertext->ciphertext);
    auto known_key = decrypt_with_label(recipient->private_key, recipient->public_key, "Welcome", context,
                                        ciphertext->kem_output, ciphertext->ciphertext);
    ASSERT_TRUE(computed_key.ok() && known_key.ok());
    EXPECT_EQ(text_of(*computed_key), "secrets");
    EXPECT_EQ(text_of(*known_key), "secrets");
  }

  Bytes other_context = context;
  other_context.back() ^= 1;
  auto other = hpke::generate_key_pair();
  ASSERT_TRUE(other.ok());
  struct Case {
    const char* name;
    std::string_view label;
    const Bytes* context;
    const Bytes* public_key;
  };
  const Case cases[] = {
      {"other label", "UpdatePathNode", &context, &recipient->public_key},
      {"other context", "Welcome", &other_context, &recipient->public_key},
      {"public key not the recipient's", "Welcome", &context, &other->public_key},
  };
  for (const Case& c : cases) {
    auto refused = decrypt_with_label(recipient->private_key, *c.public_key, c.label, *c.context, sealed->kem_output,
                                      sealed->ciphertext);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error(), CryptoError::Invalid) << c.name;
  }
}

}  // namespace
}  // namespace vesk_crypto::mls
