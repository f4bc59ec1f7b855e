// Recovery keys and envelopes: the envelope associated data, the key pair of
// a recovery key, encrypting and decrypting, the recipient and size rules,
// tampering, and that the format is plain RFC 9180 HPKE plus AES-256-GCM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "base/seal.h"
#include "codec/tls_codec.h"
#include "hpke/hpke.h"
#include "json/record_writer.h"
#include "records/envelope.h"
#include "recovery/envelope_aad.h"
#include "recovery/envelope_encrypt.h"
#include "recovery/history_signing.h"
#include "recovery/recovery_key.h"
#include "recovery_fixtures.h"

namespace vesk_recovery_test {
namespace {

using recovery::RecoveryKey;

// The HPKE info string. The envelope associated data begins with this same prefix, as the
// known-answer test shows.
constexpr std::string_view kInfo = "vesk/company-recovery/v1/";

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void. Every byte of the seed is seed_byte, so equal seed bytes give equal key pairs.
RecoveryKey make_key(std::string key_id, std::uint8_t seed_byte) {
  Key32 seed;
  std::fill(seed.data(), seed.data() + Key32::size(), seed_byte);
  auto key = RecoveryKey::from_seed(std::move(key_id), seed);
  EXPECT_TRUE(key.ok());
  return std::move(key).value();
}

Recipient recipient_of(const RecoveryKey& key) {
  auto recipient = key.recipient();
  EXPECT_TRUE(recipient.ok());
  return *recipient;
}

// The record is signed with the TEST 1 key for pin1 in small_context. Its audience is given
// already sorted, which encrypt requires, as RecordMustVerifyAgainstItself shows.
SignedRecord small_record() {
  auto record = recovery::sign_history_record(seed1(), pin1(), small_context(), {"alice", "bob"}, as_bytes("hello"));
  EXPECT_TRUE(record.ok());
  return std::move(record).value();
}

// An envelope made from the plain primitives: the record text sealed with
// AES-256-GCM under a content key, the key wrapped with RFC 9180 SealBase,
// both under the envelope associated data. Used where recovery::encrypt
// would refuse the input (an over-long record text).
Bytes envelope_from_primitives(ByteView record_text, const Context& context, const Recipient& recipient) {
  // The associated data covers the context and the exact recipient list. Both the HPKE wrap and
  // the AES-GCM seal must be made under it, or decrypt fails.
  const std::vector<Recipient> recipients{recipient};
  auto aad = recovery::envelope_aad(context, recipients);
  EXPECT_TRUE(aad.ok());
  Key32 content_key;
  // A fixed content key is enough here, because the opening side only needs the key that the HPKE
  // wrap carries.
  std::fill(content_key.data(), content_key.data() + Key32::size(), 0x5A);
  auto wrapped = hpke::seal_base(recipient.public_key, as_bytes(kInfo), *aad, content_key.view());
  EXPECT_TRUE(wrapped.ok());
  // The wrapped-key field is the HPKE enc followed by the HPKE ciphertext, each length-prefixed.
  // This gives the 82-byte layout checked in OpensForItsRecipientWithPlainHpke.
  codec::TlsWriter hpke_field;
  hpke_field.write_opaque(wrapped->enc);
  hpke_field.write_opaque(wrapped->ciphertext);
  auto sealed = vesk_crypto::seal(content_key, *aad, record_text);
  EXPECT_TRUE(sealed.ok());
  Envelope envelope{1, context, {WrappedKey{recipient, hpke_field.bytes()}}, *sealed};
  // record_text yields secret bytes, so they are copied into plain Bytes to serve as envelope
  // text.
  return to_public_copy(json::record_text(envelope));
}

Envelope read_envelope(const Bytes& text) {
  auto envelope = Envelope::from_json(text);
  EXPECT_TRUE(envelope.ok());
  return std::move(envelope).value();
}

Bytes write_envelope(const Envelope& envelope) { return to_public_copy(json::record_text(envelope)); }

TEST(EnvelopeAad, KnownAnswer) {
  // The second key id contains a quote, so the expected text also checks that key ids are escaped
  // inside the JSON.
  const std::vector<Recipient> recipients{{"k1", Bytes(32, 0x00)}, {"k\"2", Bytes(32, 0x01)}};
  auto aad = recovery::envelope_aad(small_context(), recipients);
  ASSERT_TRUE(aad.ok());
  // The associated data is the info prefix followed by a JSON array of the context object and the
  // recipient array. Each 32-byte public key appears as 44 base64 characters.
  EXPECT_EQ(text_of_bytes(*aad),
            "vesk/company-recovery/v1/"
            R"([{"installation":"inst","conversation":"conv","client_id":"c1","revision":7},)"
            R"([{"key_id":"k1","public_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},)"
            R"({"key_id":"k\"2","public_key":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="}]])");
}

// Accepted ranges, as the table shows: 1 to 10 recipients, 32-byte public keys, key ids of 1 to
// 128 bytes that are distinct within a list, and context strings that are non-empty and at most
// 128 bytes.
TEST(EnvelopeAad, RecipientAndContextRules) {
  auto recipients_of = [](std::size_t count) {
    std::vector<Recipient> list;
    for (std::size_t i = 0; i < count; ++i) list.push_back({"key" + std::to_string(i), Bytes(32, 0x09)});
    return list;
  };
  struct Case {
    const char* name;
    Context context;
    std::vector<Recipient> recipients;
    const char* expected;
  };
  const Case cases[] = {
      {"one recipient", small_context(), recipients_of(1), "ok"},
      {"ten recipients", small_context(), recipients_of(10), "ok"},
      {"no recipient", small_context(), recipients_of(0), "Invalid"},
      {"eleven recipients", small_context(), recipients_of(11), "Invalid"},
      {"31-byte key", small_context(), {{"k", Bytes(31, 0x09)}}, "Invalid"},
      {"33-byte key", small_context(), {{"k", Bytes(33, 0x09)}}, "Invalid"},
      {"128-byte key id", small_context(), {{std::string(128, 'k'), Bytes(32, 0x09)}}, "ok"},
      {"129-byte key id", small_context(), {{std::string(129, 'k'), Bytes(32, 0x09)}}, "Invalid"},
      {"empty key id", small_context(), {{"", Bytes(32, 0x09)}}, "Invalid"},
      {"repeated key id", small_context(), {{"k", Bytes(32, 0x09)}, {"k", Bytes(32, 0x08)}}, "Invalid"},
      {"empty installation", {"", "v", "c", 1}, recipients_of(1), "Invalid"},
      {"129-byte conversation", {"i", std::string(129, 'v'), "c", 1}, recipients_of(1), "Invalid"},
      {"empty client id", {"i", "v", "", 1}, recipients_of(1), "Invalid"},
  };
  for (const Case& c : cases) {
    // outcome gives "ok" or the error name. The case name is streamed so that a failing row can be
    // identified.
    EXPECT_EQ(outcome(recovery::envelope_aad(c.context, c.recipients)), c.expected) << c.name;
  }
}

TEST(RecoveryKeyPair, Rfc9180DeriveKeyPairGivesThePublicKey) {
  // RFC 9180 A.1.1: DeriveKeyPair(ikmR) = (skRm, pkRm).
  const auto all = vesk_test::load_json("hpke/hpke-test-vectors-x25519-sha256-aes128gcm.json");
  const vesk_test::Json* entry = nullptr;
  for (const auto& candidate : all) {
    // The loop keeps the last entry whose aead_id is 1. Only ikmR and pkRm are read, and key
    // derivation does not depend on the AEAD.
    if (candidate.at("aead_id").get<int>() == 1) entry = &candidate;
  }
  ASSERT_NE(entry, nullptr);
  Key32 seed;
  ASSERT_TRUE(Key32::from_view(vesk_test::hex_bytes(entry->at("ikmR").get<std::string>()), seed));
  auto key = RecoveryKey::from_seed("company", seed);
  ASSERT_TRUE(key.ok());
  auto recipient = key->recipient();
  ASSERT_TRUE(recipient.ok());
  EXPECT_EQ(recipient->key_id, "company");
  EXPECT_EQ(to_lower_hex(recipient->public_key), entry->at("pkRm").get<std::string>());
}

TEST(RecoveryKeyPair, KeyIdBoundsAndStableKeys) {
  Key32 seed;
  // The key id is checked on its own, so an empty or 129-byte id is refused whatever the seed
  // holds.
  EXPECT_EQ(outcome(RecoveryKey::from_seed("", seed)), "Invalid");
  EXPECT_EQ(outcome(RecoveryKey::from_seed(std::string(129, 'k'), seed)), "Invalid");
  EXPECT_EQ(outcome(RecoveryKey::from_seed(std::string(128, 'k'), seed)), "ok");

  const RecoveryKey first = make_key("one", 0x11);
  const RecoveryKey same_seed = make_key("two", 0x11);
  const RecoveryKey other_seed = make_key("one", 0x12);
  EXPECT_EQ(recipient_of(first), recipient_of(first));
  // The public key depends only on the seed: different key ids with the same seed give the same
  // key, and a different seed gives a different key.
  EXPECT_EQ(recipient_of(first).public_key, recipient_of(same_seed).public_key);
  EXPECT_NE(recipient_of(first).public_key, recipient_of(other_seed).public_key);
}

TEST(RecoveryEnvelope, OpensForItsRecipientWithPlainHpke) {
  const RecoveryKey key = make_key("k1", 0x21);
  const Recipient recipient = recipient_of(key);
  const SignedRecord record = small_record();
  auto text = recovery::encrypt(record, std::vector<Recipient>{recipient});
  ASSERT_TRUE(text.ok());

  // decrypt needs the expected context and the expected sender pin, and it returns the full signed
  // record.
  auto opened = key.decrypt(*text, small_context(), pin1());
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(*opened, record);

  // The layout: version 1, the context, one wrapped key of 82 bytes.
  const Envelope envelope = read_envelope(*text);
  EXPECT_EQ(envelope.version, 1);
  EXPECT_EQ(envelope.context, small_context());
  ASSERT_EQ(envelope.recipients.size(), 1u);
  EXPECT_EQ(envelope.recipients[0].recipient, recipient);
  const Bytes& hpke_value = envelope.recipients[0].hpke;
  // 82 = 1 + 32 + 1 + 48: a length byte 0x20 followed by the 32-byte enc, then a length byte 0x30
  // followed by 48 bytes, which are the 32-byte content key plus the 16-byte GCM tag.
  ASSERT_EQ(hpke_value.size(), 82u);
  EXPECT_EQ(hpke_value[0], 0x20);
  EXPECT_EQ(hpke_value[33], 0x30);

  // Standard RFC 9180 OpenBase with the derived private key, the info string
  // and the envelope associated data gives the content key, which opens the
  // AES-256-GCM blob to the record's JSON text.
  Key32 seed;
  std::fill(seed.data(), seed.data() + Key32::size(), 0x21);
  auto pair = hpke::derive_key_pair(seed.view());
  ASSERT_TRUE(pair.ok());
  auto aad = recovery::envelope_aad(small_context(), std::vector<Recipient>{recipient});
  ASSERT_TRUE(aad.ok());
  // These offsets follow from that layout: enc is bytes 1 to 32, and the wrapped key is bytes 34
  // to 81.
  const ByteView enc = ByteView(hpke_value).subspan(1, 32);
  const ByteView wrapped_key = ByteView(hpke_value).subspan(34, 48);
  auto content_key = hpke::open_base(enc, pair->private_key, as_bytes(kInfo), *aad, wrapped_key);
  ASSERT_TRUE(content_key.ok());
  Key32 key32;
  ASSERT_TRUE(Key32::from_view(view_of(*content_key), key32));
  auto record_text = vesk_crypto::open(key32, *aad, envelope.ciphertext);
  ASSERT_TRUE(record_text.ok());
  EXPECT_EQ(text_of_secret(*record_text), text_of_secret(json::record_text(record)));
}

// Both the key id and the public key must match a listed recipient. A match on only one of them
// counts as not addressed, which gives Unverified rather than Invalid.
TEST(RecoveryEnvelope, SameKeyIdWithAnotherSeedIsUnverified) {
  const RecoveryKey key = make_key("k1", 0x21);
  auto text = recovery::encrypt(small_record(), std::vector<Recipient>{recipient_of(key)});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(outcome(make_key("k1", 0x22).decrypt(*text, small_context(), pin1())), "Unverified");
  EXPECT_EQ(outcome(make_key("k2", 0x21).decrypt(*text, small_context(), pin1())), "Unverified");
}

TEST(RecoveryEnvelope, RecipientListRules) {
  std::vector<RecoveryKey> keys;
  std::vector<Recipient> eleven;
  for (int i = 0; i < 11; ++i) {
    keys.push_back(make_key("key" + std::to_string(i), static_cast<std::uint8_t>(0x40 + i)));
    eleven.push_back(recipient_of(keys.back()));
  }
  // The first ten recipients are accepted; the eleventh key is never addressed.
  const std::vector<Recipient> ten(eleven.begin(), eleven.begin() + 10);
  const SignedRecord record = small_record();

  auto for_ten = recovery::encrypt(record, ten);
  ASSERT_TRUE(for_ten.ok());
  for (int i : {0, 9}) EXPECT_TRUE(keys[i].decrypt(*for_ten, small_context(), pin1()).ok()) << i;
  EXPECT_EQ(outcome(keys[10].decrypt(*for_ten, small_context(), pin1())), "Unverified");

  Recipient short_key = ten[0];
  short_key.public_key.pop_back();
  Recipient long_key = ten[0];
  long_key.public_key.push_back(0);
  Recipient same_id = ten[1];
  same_id.key_id = ten[0].key_id;
  // Each list breaks one rule: too many recipients, none, a 31-byte or 33-byte key, a repeated key
  // id, or the all-zero key. Only the list size is streamed as a label.
  const std::vector<std::vector<Recipient>> refused = {
      eleven, {}, {short_key}, {long_key}, {ten[0], same_id}, {{"zero", Bytes(32, 0x00)}}};
  for (const auto& recipients : refused) {
    EXPECT_EQ(outcome(recovery::encrypt(record, recipients)), "Invalid") << recipients.size();
  }
}

TEST(RecoveryEnvelope, RecordMustVerifyAgainstItself) {
  const std::vector<Recipient> recipients{recipient_of(make_key("k1", 0x21))};
  SignedRecord bad_signature = small_record();
  // Flipping one signature bit is enough for encrypt to refuse the record. Swapping the two
  // audience names leaves the list unsorted, which is also refused.
  bad_signature.signature[0] ^= 0x80;
  EXPECT_EQ(outcome(recovery::encrypt(bad_signature, recipients)), "Invalid");
  SignedRecord unsorted = small_record();
  std::swap(unsorted.audience[0], unsorted.audience[1]);
  EXPECT_EQ(outcome(recovery::encrypt(unsorted, recipients)), "Invalid");
}

TEST(RecoveryEnvelope, FreshKeysForEveryEnvelope) {
  const std::vector<Recipient> recipients{recipient_of(make_key("k1", 0x21)), recipient_of(make_key("k2", 0x22))};
  const SignedRecord record = small_record();
  auto first = recovery::encrypt(record, recipients);
  auto second = recovery::encrypt(record, recipients);
  ASSERT_TRUE(first.ok() && second.ok());
  const Envelope a = read_envelope(*first);
  const Envelope b = read_envelope(*second);
  // Equal input gives different blobs and different wraps for each recipient, so each encryption
  // draws new randomness. The recipient order is kept as given.
  EXPECT_NE(a.ciphertext, b.ciphertext);
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    EXPECT_EQ(a.recipients[i].recipient, recipients[i]);
    EXPECT_NE(a.recipients[i].hpke, b.recipients[i].hpke);
  }
}

// The recipient list is bound into the associated data, so any change to it makes every remaining
// wrap fail authentication for its own recipient.
TEST(RecoveryEnvelope, ChangedRecipientListBreaksEveryWrap) {
  const RecoveryKey k1 = make_key("k1", 0x31);
  const RecoveryKey k2 = make_key("k2", 0x32);
  const RecoveryKey k3 = make_key("k3", 0x33);
  const std::vector<Recipient> recipients{recipient_of(k1), recipient_of(k2), recipient_of(k3)};
  auto text = recovery::encrypt(small_record(), recipients);
  ASSERT_TRUE(text.ok());
  const Envelope original = read_envelope(*text);

  Envelope reordered = original;
  std::swap(reordered.recipients[0], reordered.recipients[2]);
  Envelope without_k3 = original;
  without_k3.recipients.pop_back();
  Envelope with_extra = original;
  // k4 is given a copy of k1's wrap bytes, so the extra entry is well formed but was not made for
  // k4.
  with_extra.recipients.push_back(WrappedKey{recipient_of(make_key("k4", 0x34)), original.recipients[0].hpke});

  for (const Envelope* changed : {&reordered, &without_k3, &with_extra}) {
    const Bytes changed_text = write_envelope(*changed);
    EXPECT_EQ(outcome(k1.decrypt(changed_text, small_context(), pin1())), "Invalid");
    EXPECT_EQ(outcome(k2.decrypt(changed_text, small_context(), pin1())), "Invalid");
  }
  // The recipient whose own wrapped key was removed is not addressed at all.
  EXPECT_EQ(outcome(k3.decrypt(write_envelope(without_k3), small_context(), pin1())), "Unverified");
  // Unchanged, everyone opens it.
  for (const RecoveryKey* key : {&k1, &k2, &k3}) EXPECT_TRUE(key->decrypt(*text, small_context(), pin1()).ok());
}

TEST(RecoveryEnvelope, DecryptRefusals) {
  const RecoveryKey key = make_key("k1", 0x21);
  const RecoveryKey stranger = make_key("k9", 0x29);
  auto text = recovery::encrypt(small_record(), std::vector<Recipient>{recipient_of(key)});
  ASSERT_TRUE(text.ok());
  const Envelope envelope = read_envelope(*text);

  // A context other than the expected one is refused before any key material
  // is used: even a key the envelope is not addressed to gets Invalid.
  for (const Context& other : {Context{"inst", "conv2", "c1", 7}, Context{"inst", "conv", "c2", 7},
                               Context{"inst", "conv", "c1", 8}, Context{"inst2", "conv", "c1", 7}}) {
    EXPECT_EQ(outcome(key.decrypt(*text, other, pin1())), "Invalid");
    EXPECT_EQ(outcome(stranger.decrypt(*text, other, pin1())), "Invalid");
  }
  // Opened, but from another sender than expected: nothing is returned.
  EXPECT_EQ(outcome(key.decrypt(*text, small_context(), pin2())), "Unverified");
  // pin1 with a different label also counts as another sender, so the label is compared as well as
  // the public key.
  EXPECT_EQ(outcome(key.decrypt(*text, small_context(), pin1("vesk/mls/v1/i/a/x"))), "Unverified");

  Envelope trailing_byte = envelope;
  trailing_byte.recipients[0].hpke.push_back(0x00);
  Envelope truncated_hpke = envelope;
  truncated_hpke.recipients[0].hpke.pop_back();
  Envelope flipped_hpke = envelope;
  // Byte 40 lies inside the wrapped key (bytes 34 to 81), so this flip breaks the HPKE
  // authentication rather than the length prefixes.
  flipped_hpke.recipients[0].hpke[40] ^= 0x01;
  Envelope flipped_blob = envelope;
  flipped_blob.ciphertext[20] ^= 0x01;
  Envelope version_2 = envelope;
  version_2.version = 2;
  for (const Envelope* changed : {&trailing_byte, &truncated_hpke, &flipped_hpke, &flipped_blob, &version_2}) {
    EXPECT_EQ(outcome(key.decrypt(write_envelope(*changed), small_context(), pin1())), "Invalid");
  }

  std::string extra_key = text_of_bytes(*text);
  // This inserts an unknown member before the last character of the text. Any member the envelope
  // format does not define makes decrypt refuse the envelope.
  extra_key.insert(extra_key.size() - 1, R"(,"note":null)");
  EXPECT_EQ(outcome(key.decrypt(as_bytes(extra_key), small_context(), pin1())), "Invalid");
  EXPECT_EQ(outcome(key.decrypt(as_bytes("not json"), small_context(), pin1())), "Invalid");
}

TEST(RecoveryEnvelope, EnvelopeTextBound) {
  const RecoveryKey key = make_key("k1", 0x21);
  auto text = recovery::encrypt(small_record(), std::vector<Recipient>{recipient_of(key)});
  ASSERT_TRUE(text.ok());
  // White space may follow the envelope; the whole text is bounded.
  Bytes at_limit = *text;
  // This pads with spaces up to exactly kMaxEnvelopeText. It assumes the encrypted text is shorter
  // than the limit.
  at_limit.resize(RecoveryKey::kMaxEnvelopeText, ' ');
  EXPECT_TRUE(key.decrypt(at_limit, small_context(), pin1()).ok());
  at_limit.push_back(' ');
  EXPECT_EQ(outcome(key.decrypt(at_limit, small_context(), pin1())), "Invalid");
}

// A signed record whose JSON text is exactly `size` bytes: the sender's
// credential (unbounded) fills most of it, the client id the last few bytes.
SignedRecord record_with_text_size(std::size_t size) {
  // The sizes used rely on each 3 credential bytes adding 4 characters to the text, as base64
  // does, and each extra client-id character adding one. The check that follows confirms the
  // result.
  auto sign = [](std::size_t credential_size, std::size_t client_id_size) {
    Context context{"inst", "conv", std::string(client_id_size, 'c'), 7};
    IdentityPin sender = pin1();
    sender.credential.assign(credential_size, 'x');
    auto record = recovery::sign_history_record(seed1(), sender, context, {"alice"}, as_bytes("body"));
    EXPECT_TRUE(record.ok());
    return std::move(record).value();
  };
  // The base is measured with an empty credential and a one-character client id, since an empty
  // client id is refused. size must be at least this base because room is unsigned.
  const std::size_t base = json::record_text(sign(0, 1)).size();
  const std::size_t room = size - base;
  // For example, room = 10 gives a 6-byte credential, which adds 8 characters, and a 3-character
  // client id, which adds 2: 10 in total.
  SignedRecord record = sign(room / 4 * 3, 1 + room % 4);
  EXPECT_EQ(json::record_text(record).size(), size);
  return record;
}

TEST(RecoveryEnvelope, RecordTextBoundOnBothSides) {
  const RecoveryKey key = make_key("k1", 0x21);
  const std::vector<Recipient> recipients{recipient_of(key)};

  const SignedRecord at_limit = record_with_text_size(recovery::kMaxRecordText);
  auto text = recovery::encrypt(at_limit, recipients);
  ASSERT_TRUE(text.ok());
  auto opened = key.decrypt(*text, at_limit.context, at_limit.sender);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(*opened, at_limit);

  const SignedRecord past_limit = record_with_text_size(recovery::kMaxRecordText + 1);
  EXPECT_EQ(outcome(recovery::encrypt(past_limit, recipients)), "Invalid");

  // The same limit on the opening side: a genuine, well-signed record one
  // byte too long, sealed with the plain primitives, is refused.
  const Bytes built_at_limit =
      envelope_from_primitives(view_of(json::record_text(at_limit)), at_limit.context, recipients[0]);
  EXPECT_TRUE(key.decrypt(built_at_limit, at_limit.context, at_limit.sender).ok());
  const Bytes built_past_limit =
      envelope_from_primitives(view_of(json::record_text(past_limit)), past_limit.context, recipients[0]);
  EXPECT_EQ(outcome(key.decrypt(built_past_limit, past_limit.context, past_limit.sender)), "Invalid");
}

TEST(SameRecipients, OrderAndBytesMatter) {
  const Recipient a{"a", Bytes(32, 1)};
  const Recipient b{"b", Bytes(32, 2)};
  Recipient a_other_key = a;
  a_other_key.public_key[31] = 9;
  using List = std::vector<Recipient>;
  // The comparison is element by element and in order: swapping entries, changing one key byte, or
  // changing the length makes it false. Two empty lists compare equal.
  EXPECT_TRUE(recovery::same_recipients(List{a, b}, List{a, b}));
  EXPECT_FALSE(recovery::same_recipients(List{a, b}, List{b, a}));
  EXPECT_FALSE(recovery::same_recipients(List{a}, List{a_other_key}));
  EXPECT_FALSE(recovery::same_recipients(List{a}, List{a, b}));
  EXPECT_TRUE(recovery::same_recipients(List{}, List{}));
}

}  // namespace
}  // namespace vesk_recovery_test
