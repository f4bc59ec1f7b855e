/*
 * These tests check HPKE base mode and the HKDF under it. The first part works against one
 * known-answer entry, loaded once from a vector file and picked by its AEAD id. That entry drives
 * key derivation, encapsulation, the key schedule, sealing at listed sequence numbers and exports.
 * TrackedVector with expect_all_read makes sure every field of the entry was compared. Later tests
 * use generated keys to check the running sequence counter, single-shot seal and open, refusals of
 * wrong or malformed inputs, small-order points and the export length bound. They also check that
 * the prepared-info and supplied-public-key shortcuts agree with the plain paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hpke/dhkem.h"
#include "hpke/hpke.h"
#include "hpke/kdf.h"
#include "support/vectors.h"

namespace vesk_crypto::hpke {
namespace {

using vesk_test::hex;
using vesk_test::hex_bytes;
using vesk_test::Json;
using vesk_test::TrackedVector;

// The RFC 9180 appendix A.1.1 entry: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, AES-128-GCM.
const Json& aes_gcm_entry() {
  // Loaded once per process; every test receives a reference into this static.
  static const Json all = vesk_test::load_json("hpke/hpke-test-vectors-x25519-sha256-aes128gcm.json");
  for (const Json& entry : all) {
    if (entry.at("aead_id").get<int>() == 1) return entry;
  }
  // A static empty value keeps the returned reference valid when no entry matches, while
  // ADD_FAILURE still marks the calling test as failed.
  static const Json none;
  ADD_FAILURE() << "no AES-128-GCM entry in the HPKE vectors";
  return none;
}

TEST(HpkeKnownAnswer, Rfc9180BaseModeX25519Sha256Aes128Gcm) {
  TrackedVector v(aes_gcm_entry(), "RFC 9180 A.1.1");
  EXPECT_EQ(v.number("mode"), 0u);
  EXPECT_EQ(v.number("kem_id"), 0x20u);
  EXPECT_EQ(v.number("kdf_id"), 1u);
  EXPECT_EQ(v.number("aead_id"), 1u);
  const Bytes info = v.bytes("info");

  // DeriveKeyPair for both parties.
  auto recipient = derive_key_pair(v.bytes("ikmR"));
  auto ephemeral = derive_key_pair(v.bytes("ikmE"));
  ASSERT_TRUE(recipient.ok() && ephemeral.ok());
  EXPECT_EQ(hex(recipient->private_key), hex(v.bytes("skRm")));
  EXPECT_EQ(hex(recipient->public_key), hex(v.bytes("pkRm")));
  EXPECT_EQ(hex(ephemeral->private_key), hex(v.bytes("skEm")));
  EXPECT_EQ(hex(ephemeral->public_key), hex(v.bytes("pkEm")));

  // Encap on the sender side and Decap on the recipient side agree.
  auto encapsulation = encap_with_ephemeral(recipient->public_key, *ephemeral);
  ASSERT_TRUE(encapsulation.ok());
  EXPECT_EQ(hex(encapsulation->enc), hex(v.bytes("enc")));
  EXPECT_EQ(hex(encapsulation->shared_secret), hex(v.bytes("shared_secret")));
  // Decap works from the listed enc alone, which checks the recipient side separately from the
  // sender's result.
  auto decapsulated = decap(v.bytes("enc"), recipient->private_key);
  ASSERT_TRUE(decapsulated.ok());
  EXPECT_EQ(hex(*decapsulated), hex(v.bytes("shared_secret")));

  // Key schedule.
  EXPECT_EQ(hex(key_schedule_context_base(info)), hex(v.bytes("key_schedule_context")));
  EXPECT_EQ(hex(key_schedule_secret_base(encapsulation->shared_secret)), hex(v.bytes("secret")));
  auto sender = setup_base_sender_with_ephemeral(recipient->public_key, *ephemeral, info);
  auto receiver = setup_base_receiver(v.bytes("enc"), recipient->private_key, info);
  ASSERT_TRUE(sender.ok() && receiver.ok());
  EXPECT_EQ(hex(sender->enc), hex(v.bytes("enc")));
  // Sender and receiver must hold the same key, base nonce and exporter secret, derived separately
  // on each side.
  for (const Context* context : {&sender->context, &*receiver}) {
    EXPECT_EQ(hex(context->key()), hex(v.bytes("key")));
    EXPECT_EQ(hex(context->base_nonce()), hex(v.bytes("base_nonce")));
    EXPECT_EQ(hex(context->exporter_secret()), hex(v.bytes("exporter_secret")));
  }

  // Encryptions at their listed sequence numbers (0, 1, 2, 4, 255, 256).
  for (const Json& encryption : v.at("encryptions")) {
    TrackedVector e(encryption, "encryption");
    const std::uint64_t sequence = e.number("sequence_number");
    const Bytes aad = e.bytes("aad");
    const Bytes plaintext = e.bytes("pt");
    const Bytes ciphertext = e.bytes("ct");
    EXPECT_EQ(hex(sender->context.compute_nonce(sequence)), hex(e.bytes("nonce"))) << sequence;
    auto sealed = sender->context.seal_at(sequence, aad, plaintext);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(hex(*sealed), hex(ciphertext)) << sequence;
    auto opened = receiver->open_at(sequence, aad, ciphertext);
    ASSERT_TRUE(opened.ok()) << sequence;
    EXPECT_EQ(hex(*opened), hex(plaintext));
    // Fails the test if any field of this encryption went unread.
    e.expect_all_read();
  }

  // Each export is derived on both sides from the context and the length L, and both must give the
  // listed value.
  for (const Json& item : v.at("exports")) {
    TrackedVector x(item, "export");
    const Bytes exporter_context = x.bytes("exporter_context");
    const std::size_t length = x.number("L");
    const std::string expected = hex(x.bytes("exported_value"));
    auto from_sender = sender->context.export_secret(exporter_context, length);
    auto from_receiver = receiver->export_secret(exporter_context, length);
    ASSERT_TRUE(from_sender.ok() && from_receiver.ok());
    EXPECT_EQ(hex(*from_sender), expected);
    EXPECT_EQ(hex(*from_receiver), expected);
    x.expect_all_read();
  }
  v.expect_all_read();
}

// The running sequence number: Seal and Open step through 0, 1, 2 as the
// vector's first three encryptions, and a failed Open advances nothing.
TEST(HpkeContext, SequenceAdvancesOnlyOnSuccess) {
  const Json& entry = aes_gcm_entry();
  auto recipient = derive_key_pair(hex_bytes(entry.at("ikmR")));
  auto ephemeral = derive_key_pair(hex_bytes(entry.at("ikmE")));
  ASSERT_TRUE(recipient.ok() && ephemeral.ok());
  const Bytes info = hex_bytes(entry.at("info"));
  auto sender = setup_base_sender_with_ephemeral(recipient->public_key, *ephemeral, info);
  auto receiver = setup_base_receiver(sender->enc, recipient->private_key, info);
  ASSERT_TRUE(sender.ok() && receiver.ok());

  // Only sequences 0 to 2 are kept, because seal and open below use the running counter and must
  // take them in order.
  std::vector<Json> in_order;
  for (const Json& encryption : entry.at("encryptions")) {
    if (encryption.at("sequence_number").get<std::uint64_t>() <= 2) in_order.push_back(encryption);
  }
  ASSERT_EQ(in_order.size(), 3u);
  for (const Json& encryption : in_order) {
    const Bytes aad = hex_bytes(encryption.at("aad"));
    const Bytes ciphertext = hex_bytes(encryption.at("ct"));
    // seal uses the sender's counter, so the ciphertexts match the vector only if the entries are
    // sealed in sequence order.
    auto sealed = sender->context.seal(aad, hex_bytes(encryption.at("pt")));
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(hex(*sealed), hex(ciphertext));

    // A tampered ciphertext and a wrong aad fail without moving the receiver on.
    const std::uint64_t before = receiver->sequence_number();
    Bytes tampered = ciphertext;
    // Flipping the last byte damages the tag, which open must detect.
    tampered.back() ^= 1;
    auto refused = receiver->open(aad, tampered);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), CryptoError::Invalid);
    EXPECT_FALSE(receiver->open(as_bytes("other aad"), ciphertext).ok());
    // Neither failed open moved the counter, so the valid open below still uses the right nonce.
    EXPECT_EQ(receiver->sequence_number(), before);

    auto opened = receiver->open(aad, ciphertext);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(hex(*opened), encryption.at("pt").get<std::string>());
  }
  // Three successful seals and three successful opens leave both counters at 3.
  EXPECT_EQ(sender->context.sequence_number(), 3u);
  EXPECT_EQ(receiver->sequence_number(), 3u);
}

// Single-shot seal uses sequence 0, so given the vector's ephemeral pair it must reproduce the enc
// and the ciphertext of the sequence-0 encryption.
TEST(HpkeSingleShot, MatchesSequenceZeroOfTheVector) {
  const Json& entry = aes_gcm_entry();
  auto recipient = derive_key_pair(hex_bytes(entry.at("ikmR")));
  auto ephemeral = derive_key_pair(hex_bytes(entry.at("ikmE")));
  ASSERT_TRUE(recipient.ok() && ephemeral.ok());
  const Json* first = nullptr;
  for (const Json& encryption : entry.at("encryptions")) {
    if (encryption.at("sequence_number").get<int>() == 0) first = &encryption;
  }
  ASSERT_NE(first, nullptr);
  const Bytes info = hex_bytes(entry.at("info"));
  const Bytes aad = hex_bytes(first->at("aad"));

  auto sealed = seal_base_with_ephemeral(recipient->public_key, *ephemeral, info, aad, hex_bytes(first->at("pt")));
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(hex(sealed->enc), entry.at("enc").get<std::string>());
  EXPECT_EQ(hex(sealed->ciphertext), first->at("ct").get<std::string>());
  auto opened = open_base(sealed->enc, recipient->private_key, info, aad, sealed->ciphertext);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(hex(*opened), first->at("pt").get<std::string>());
}

TEST(HpkeSingleShot, FreshKeysRoundTripAndFreshEphemeralEachTime) {
  auto recipient = generate_key_pair();
  ASSERT_TRUE(recipient.ok());
  // public_key_of recomputes the public key from the private key, and it must equal the one
  // generate_key_pair returned.
  auto derived_public = public_key_of(recipient->private_key);
  ASSERT_TRUE(derived_public.ok());
  EXPECT_EQ(*derived_public, recipient->public_key);

  auto first = seal_base(recipient->public_key, as_bytes("info"), as_bytes("aad"), as_bytes("hello"));
  auto second = seal_base(recipient->public_key, as_bytes("info"), as_bytes("aad"), as_bytes("hello"));
  ASSERT_TRUE(first.ok() && second.ok());
  // Each seal_base draws a new ephemeral key, so two seals of the same input differ in enc.
  EXPECT_NE(first->enc, second->enc);
  // The ciphertext is the 5-byte plaintext plus one tag.
  EXPECT_EQ(first->ciphertext.size(), 5 + kTagSize);
  for (const Sealed* sealed : {&*first, &*second}) {
    auto opened = open_base(sealed->enc, recipient->private_key, as_bytes("info"), as_bytes("aad"), sealed->ciphertext);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text_of(*opened), "hello");
  }
}

TEST(HpkeSingleShot, RefusesWhatDoesNotOpen) {
  auto recipient = generate_key_pair();
  auto other = generate_key_pair();
  ASSERT_TRUE(recipient.ok() && other.ok());
  auto sealed = seal_base(recipient->public_key, as_bytes("info"), as_bytes("aad"), as_bytes("secret text"));
  ASSERT_TRUE(sealed.ok());

  Bytes flipped_ciphertext = sealed->ciphertext;
  flipped_ciphertext[0] ^= 0x80;
  Bytes flipped_enc = sealed->enc;
  flipped_enc[3] ^= 0x01;
  // One byte shorter than a tag, so no ciphertext of this length can open.
  const Bytes short_ciphertext(sealed->ciphertext.begin(), sealed->ciphertext.begin() + kTagSize - 1);
  const Bytes long_enc = [&] {
    Bytes enc = sealed->enc;
    enc.push_back(0);
    return enc;
  }();
  // A private key one byte short of its size.
  const SecretBytes short_key(recipient->private_key.begin(), recipient->private_key.end() - 1);

  struct Case {
    const char* name;
    ByteView enc;
    const SecretBytes* key;
    std::string_view info;
    std::string_view aad;
    ByteView ciphertext;
  };
  const Case cases[] = {
      {"tampered ciphertext", sealed->enc, &recipient->private_key, "info", "aad", flipped_ciphertext},
      {"tampered enc", flipped_enc, &recipient->private_key, "info", "aad", sealed->ciphertext},
      {"other recipient", sealed->enc, &other->private_key, "info", "aad", sealed->ciphertext},
      {"other info", sealed->enc, &recipient->private_key, "infp", "aad", sealed->ciphertext},
      {"other aad", sealed->enc, &recipient->private_key, "info", "aae", sealed->ciphertext},
      {"shorter than a tag", sealed->enc, &recipient->private_key, "info", "aad", short_ciphertext},
      {"enc of 33 bytes", long_enc, &recipient->private_key, "info", "aad", sealed->ciphertext},
      {"private key of 31 bytes", sealed->enc, &short_key, "info", "aad", sealed->ciphertext},
  };
  // Every case must fail as Invalid; none may open or fail in another way.
  for (const Case& c : cases) {
    auto opened = open_base(c.enc, *c.key, as_bytes(c.info), as_bytes(c.aad), c.ciphertext);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error(), CryptoError::Invalid) << c.name;
  }

  const Bytes short_public(recipient->public_key.begin(), recipient->public_key.end() - 1);
  // A recipient public key one byte short is refused before any sealing.
  auto refused = seal_base(short_public, as_bytes("info"), ByteView{}, as_bytes("x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
}

// X25519 points of small order (and their non-canonical encodings) make the DH
// output all zero; both Encap and Decap must refuse them.
TEST(HpkeDhValidation, SmallOrderPublicKeysAreRefused) {
  const char* small_order_points[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  auto recipient = generate_key_pair();
  ASSERT_TRUE(recipient.ok());
  // Each encoding is refused both as a recipient key in seal_base and as an enc in decap.
  for (const char* point : small_order_points) {
    const Bytes key = hex_bytes(point);
    auto sealed = seal_base(key, ByteView{}, ByteView{}, as_bytes("x"));
    ASSERT_FALSE(sealed.ok()) << point;
    EXPECT_EQ(sealed.error(), CryptoError::Invalid) << point;
    auto shared = decap(key, recipient->private_key);
    ASSERT_FALSE(shared.ok()) << point;
    EXPECT_EQ(shared.error(), CryptoError::Invalid) << point;
  }
}

TEST(HpkeContext, ExportLengthBound) {
  auto recipient = generate_key_pair();
  ASSERT_TRUE(recipient.ok());
  auto sender = setup_base_sender(recipient->public_key, ByteView{});
  ASSERT_TRUE(sender.ok());
  // 255 × 32 = 8160 bytes is the longest export accepted; 8161 is refused.
  auto longest = sender->context.export_secret(as_bytes("ctx"), 255 * 32);
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->size(), 255u * 32u);
  auto too_long = sender->context.export_secret(as_bytes("ctx"), 255 * 32 + 1);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), CryptoError::Invalid);
  // The length is part of the labelled info, so a shorter export is not a prefix of a longer one.
  auto short_export = sender->context.export_secret(as_bytes("ctx"), 16);
  ASSERT_TRUE(short_export.ok());
  // Compared against the 8160-byte export from the same context.
  EXPECT_FALSE(std::equal(short_export->begin(), short_export->end(), longest->begin()));
}

// The shortcuts of the fast paths against the vector: decapsulation with the
// recipient's public key supplied, the receiver set up the same way, and an
// info prepared once.
TEST(HpkeKnownAnswer, KnownPublicKeyAndPreparedInfoMatchTheVector) {
  const Json& entry = aes_gcm_entry();
  auto recipient = derive_key_pair(hex_bytes(entry.at("ikmR")));
  ASSERT_TRUE(recipient.ok());
  const Bytes enc = hex_bytes(entry.at("enc"));
  const Bytes info = hex_bytes(entry.at("info"));

  // The three-argument decap takes the recipient's public key as given and must still reach the
  // listed shared secret.
  auto shared = decap(enc, recipient->private_key, recipient->public_key);
  ASSERT_TRUE(shared.ok());
  EXPECT_EQ(hex(*shared), entry.at("shared_secret").get<std::string>());
  auto receiver = setup_base_receiver(enc, recipient->private_key, recipient->public_key, info);
  ASSERT_TRUE(receiver.ok());
  EXPECT_EQ(hex(receiver->key()), entry.at("key").get<std::string>());
  EXPECT_EQ(hex(receiver->base_nonce()), entry.at("base_nonce").get<std::string>());
  // A PreparedInfo built from the entry's info yields the same key schedule context as the plain
  // path.
  EXPECT_EQ(hex(PreparedInfo(info).key_schedule_context()), entry.at("key_schedule_context").get<std::string>());
}

// Encap with a fresh ephemeral key (the production path, which trusts the
// pair it just derived) agrees with Decap in both of its forms.
TEST(HpkeEncap, FreshEncapsulationAgreesWithDecap) {
  auto recipient = generate_key_pair();
  ASSERT_TRUE(recipient.ok());
  auto first = encap(recipient->public_key);
  auto second = encap(recipient->public_key);
  ASSERT_TRUE(first.ok() && second.ok());
  // Two fresh encapsulations to one key differ in enc.
  EXPECT_NE(first->enc, second->enc);
  for (const Encapsulation* sent : {&*first, &*second}) {
    auto computed_key = decap(sent->enc, recipient->private_key);
    auto known_key = decap(sent->enc, recipient->private_key, recipient->public_key);
    ASSERT_TRUE(computed_key.ok() && known_key.ok());
    EXPECT_EQ(hex(*computed_key), hex(sent->shared_secret));
    EXPECT_EQ(hex(*known_key), hex(sent->shared_secret));
  }
  // A public key one byte short is refused.
  auto refused = encap(Bytes(kPublicKeySize - 1, 9));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
}

// A given ephemeral pair is checked before use: a public key that is not the
// private key's is refused, not sent as enc.
TEST(HpkeEncap, GivenEphemeralPairMustBelongTogether) {
  auto recipient = generate_key_pair();
  auto ephemeral = generate_key_pair();
  auto other = generate_key_pair();
  ASSERT_TRUE(recipient.ok() && ephemeral.ok() && other.ok());
  // The private key of one pair is joined with the public key of another.
  const KeyPair mismatched{ephemeral->private_key, other->public_key};
  auto refused = encap_with_ephemeral(recipient->public_key, mismatched);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
  // The single-shot path refuses the same mismatched pair.
  auto sealed = seal_base_with_ephemeral(recipient->public_key, mismatched, ByteView{}, ByteView{}, as_bytes("x"));
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error(), CryptoError::Invalid);
}

// Every way of sealing opens with every way of opening.
TEST(HpkeSingleShot, PreparedInfoAndKnownPublicKeyInterwork) {
  auto recipient = generate_key_pair();
  ASSERT_TRUE(recipient.ok());
  const Bytes info = to_bytes(as_bytes("shared info"));
  const PreparedInfo prepared(info);
  auto with_info = seal_base(recipient->public_key, info, as_bytes("aad"), as_bytes("text"));
  auto with_prepared = seal_base(recipient->public_key, prepared, as_bytes("aad"), as_bytes("text"));
  ASSERT_TRUE(with_info.ok() && with_prepared.ok());
  // Both ciphertexts, one sealed with plain info and one with prepared info, open with and without
  // the public key supplied.
  for (const Sealed* sealed : {&*with_info, &*with_prepared}) {
    auto computed_key = open_base(sealed->enc, recipient->private_key, info, as_bytes("aad"), sealed->ciphertext);
    auto known_key = open_base(sealed->enc, recipient->private_key, recipient->public_key, info, as_bytes("aad"),
                               sealed->ciphertext);
    ASSERT_TRUE(computed_key.ok() && known_key.ok());
    EXPECT_EQ(text_of(*computed_key), "text");
    EXPECT_EQ(text_of(*known_key), "text");
  }
  // A prepared info is the info it was made from and no other.
  auto other_info = seal_base(recipient->public_key, PreparedInfo(as_bytes("other info")), as_bytes("aad"),
                              as_bytes("text"));
  ASSERT_TRUE(other_info.ok());
  // Sealed under a prepared "other info", the ciphertext does not open under "shared info".
  auto refused = open_base(other_info->enc, recipient->private_key, info, as_bytes("aad"), other_info->ciphertext);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CryptoError::Invalid);
}

// The public key a caller supplies goes into the KEM context: one that is not
// the private key's opens nothing, and one of the wrong size is refused.
TEST(HpkeSingleShot, SuppliedPublicKeyMustBeTheRecipients) {
  auto recipient = generate_key_pair();
  auto other = generate_key_pair();
  ASSERT_TRUE(recipient.ok() && other.ok());
  auto sealed = seal_base(recipient->public_key, as_bytes("info"), ByteView{}, as_bytes("text"));
  ASSERT_TRUE(sealed.ok());
  const Bytes short_key(recipient->public_key.begin(), recipient->public_key.end() - 1);
  // Both a valid key of another party and a one-byte-short key must be refused by open_base.
  for (ByteView supplied : {ByteView(other->public_key), ByteView(short_key)}) {
    auto opened =
        open_base(sealed->enc, recipient->private_key, supplied, as_bytes("info"), ByteView{}, sealed->ciphertext);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), CryptoError::Invalid);
  }
  // Decap alone also refuses a supplied public key of the wrong size.
  auto wrong_size = decap(sealed->enc, recipient->private_key, short_key);
  ASSERT_FALSE(wrong_size.ok());
  EXPECT_EQ(wrong_size.error(), CryptoError::Invalid);
  // A small-order enc is refused with the public key supplied too.
  auto small_order = decap(hex_bytes("0100000000000000000000000000000000000000000000000000000000000000"),
                           recipient->private_key, recipient->public_key);
  ASSERT_FALSE(small_order.ok());
  EXPECT_EQ(small_order.error(), CryptoError::Invalid);
}

// RFC 5869 appendix A.1 (HKDF-SHA256, basic test case) and A.3 (empty salt and info).
TEST(HkdfKnownAnswer, Rfc5869Sha256Cases) {
  struct Case {
    const char* ikm;
    const char* salt;
    const char* info;
    std::size_t length;
    const char* prk;
    const char* okm;
  };
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    // Extract turns salt and input keying material into the pseudorandom key, and expand then
    // derives the requested 42 bytes from it.
    SecretBytes prk = hkdf_extract(hex_bytes(c.salt), hex_bytes(c.ikm));
    EXPECT_EQ(hex(prk), c.prk);
    auto okm = hkdf_expand(view_of(prk), hex_bytes(c.info), c.length);
    ASSERT_TRUE(okm.ok());
    EXPECT_EQ(hex(*okm), c.okm);
  }
  // One byte past kMaxExpandLength is refused rather than truncated.
  auto too_long = hkdf_expand(hex_bytes(cases[0].prk), ByteView{}, kMaxExpandLength + 1);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::hpke
