// Message framing: sender and MLSMessage codecs on hostile input (every
// truncation and extension, unknown versions, wire formats, sender and content
// types), content signatures, PublicMessage membership tags and PrivateMessage
// protection (padding, sender data, reuse guard, keys from the caller).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/digest.h"
#include "base/ed25519.h"
#include "mls/crypto/crypto.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/wire/framing.h"
#include "mls/wire/mls_message.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::hex_bytes;

// A fixed context at epoch 3 with 32-byte hashes. Tests flip one byte of it to get a context that
// a signature or tag must not accept.
GroupContext sample_context() {
  GroupContext context;
  context.group_id = {0x67, 0x72, 0x6f, 0x75, 0x70};
  context.epoch = 3;
  context.tree_hash = Bytes(32, 0xA1);
  context.confirmed_transcript_hash = Bytes(32, 0xB2);
  return context;
}

// Content whose group id and epoch match sample_context, sent by leaf 1 unless told otherwise. The
// commit body carries one inline Remove proposal.
FramedContent sample_content(ContentType type, Sender sender = Sender::member(LeafIndex{1})) {
  FramedContent content;
  content.group_id = sample_context().group_id;
  content.epoch = sample_context().epoch;
  content.sender = sender;
  content.authenticated_data = {0xAD};
  switch (type) {
    case ContentType::Application:
      content.body = SecretBytes{'h', 'e', 'l', 'l', 'o'};
      break;
    case ContentType::Proposal:
      content.body = Proposal{Remove{LeafIndex{2}}};
      break;
    case ContentType::Commit: {
      Commit commit;
      commit.proposals.push_back(ProposalOrRef{Proposal{Remove{LeafIndex{2}}}});
      content.body = std::move(commit);
      break;
    }
  }
  return content;
}

// Key and nonce bytes are fixed at the AEAD sizes and only the generation varies. A refusal of a
// key with another generation therefore comes from the generation alone.
RatchetKey sample_key(std::uint32_t generation) {
  RatchetKey key;
  key.generation = generation;
  key.key = SecretBytes(kAeadKeySize, 0x4B);
  key.nonce = SecretBytes(kAeadNonceSize, 0x4E);
  return key;
}

// The sender data secret and reuse guard are fixed, so sender data can be rebuilt by hand.
const Bytes kSenderDataSecret(kHashSize, 0x5D);
const ReuseGuard kGuard{0x01, 0x02, 0x03, 0x04};

class FramingTest : public ::testing::Test {
 protected:
  // Each test signs with a freshly generated pair.
  void SetUp() override {
    auto pair = generate_signature_key_pair();
    ASSERT_TRUE(pair.ok());
    signer_ = std::move(*pair);
  }

  // Signs against sample_context. Commit contents then get a 32-byte confirmation tag of fixed
  // bytes; the other types carry none.
  AuthenticatedContent signed_content(WireFormat wire_format, FramedContent content) {
    auto result = sign_content(wire_format, std::move(content), sample_context(), signer_.private_key);
    EXPECT_TRUE(result.ok());
    if (result->content.content_type() == ContentType::Commit) result->auth.confirmation_tag = Bytes(32, 0xC7);
    return std::move(*result);
  }

  // The encoded AuthenticatedContent, for comparing whole contents.
  static Bytes encoded(const AuthenticatedContent& content) { return *tls_encode(content); }

  SignatureKeyPair signer_;
};

// --- codecs ---

TEST(SenderCodec, EachTypeAndItsIndex) {
  // A member or external sender encodes as a type byte and a four-byte big-endian index. For
  // example, leaf 0x01020304 is 01 followed by 01020304. The new-member types are the type byte
  // alone.
  const std::pair<Sender, const char*> cases[] = {
      {Sender::member(LeafIndex{0x01020304}), "0101020304"},
      {Sender::external(7), "0200000007"},
      {Sender::new_member_proposal(), "03"},
      {Sender::new_member_commit(), "04"},
  };
  for (const auto& [sender, hex] : cases) {
    EXPECT_EQ(to_lower_hex(*tls_encode(sender)), hex);
    auto decoded = tls_decode_exact<Sender>(hex_bytes(hex));
    ASSERT_TRUE(decoded.ok()) << hex;
    EXPECT_EQ(*decoded, sender);
  }
  // Refused inputs: type bytes outside the four known ones, and a member type followed by only
  // three index bytes.
  for (const char* hex : {"00", "05", "ff", "01000000"}) {
    EXPECT_EQ(tls_decode_exact<Sender>(hex_bytes(hex)).error(), CryptoError::Invalid) << hex;
  }
}

// Every strict prefix of a valid MLSMessage, and the message with one more
// byte, must fail with CryptoError::Invalid.
TEST(MLSMessageCodec, EveryTruncationExtensionAndCorruptionFailsCleanly) {
  const auto vectors = vesk_test::load_json("mls/messages.json");
  ASSERT_FALSE(vectors.empty());
  const char* fields[] = {"mls_welcome",           "mls_group_info",         "mls_key_package",
                          "public_message_application", "public_message_proposal", "public_message_commit",
                          "private_message"};
  // At most the first three entries of the file are used, each with all seven message kinds.
  for (std::size_t entry = 0; entry < 3 && entry < vectors.size(); ++entry) {
    for (const char* field : fields) {
      const Bytes message = hex_bytes(vectors[entry].at(field).get<std::string>());
      ASSERT_TRUE(tls_decode_exact<MLSMessage>(message).ok()) << field;
      // Every strict prefix is tried, from the empty input at cut 0 up to one byte short.
      for (std::size_t cut = 0; cut < message.size(); ++cut) {
        auto decoded = tls_decode_exact<MLSMessage>(ByteView(message).first(cut));
        ASSERT_FALSE(decoded.ok()) << field << " cut at " << cut;
        EXPECT_EQ(decoded.error(), CryptoError::Invalid);
      }
      Bytes longer = message;
      longer.push_back(0);
      EXPECT_EQ(tls_decode_exact<MLSMessage>(longer).error(), CryptoError::Invalid) << field;
      // Any single corrupted byte either still decodes or fails cleanly (run
      // under the sanitizers, this catches reads past a length).
      for (std::size_t at = 0; at < message.size(); ++at) {
        Bytes corrupted = message;
        corrupted[at] ^= 0xC1;
        auto decoded = tls_decode_exact<MLSMessage>(corrupted);
        // A flipped byte inside an opaque payload can still decode, so only failures are checked
        // for their error code.
        if (!decoded.ok()) {
          EXPECT_EQ(decoded.error(), CryptoError::Invalid);
        }
      }
    }
  }
}

TEST(MLSMessageCodec, RefusesOtherVersionsWireFormatsAndContentTypes) {
  PrivateMessage body;
  body.group_id = {1};
  body.ciphertext = {2};
  MLSMessage message{body};
  // A minimal PrivateMessage gives an encoding short enough to address field by field.
  const Bytes valid = *tls_encode(message);
  ASSERT_TRUE(tls_decode_exact<MLSMessage>(valid).ok());

  // Copies the valid encoding with a single byte changed.
  const auto with_byte = [&](std::size_t offset, std::uint8_t value) {
    Bytes changed = valid;
    changed[offset] = value;
    return changed;
  };
  // Offsets: version 0..1, wire format 2..3, group_id 4..5, epoch 6..13, content type 14.
  const std::pair<Bytes, const char*> refused[] = {
      {with_byte(1, 0x00), "version 0"},
      {with_byte(1, 0x02), "version 2"},
      {with_byte(3, 0x00), "wire format 0"},
      {with_byte(3, 0x06), "wire format 6"},
      {with_byte(14, 0x00), "content type 0"},
      {with_byte(14, 0x04), "content type 4"},
  };
  // Each out-of-range version, wire format or content type must be refused with Invalid.
  for (const auto& [bytes, what] : refused) {
    EXPECT_EQ(tls_decode_exact<MLSMessage>(bytes).error(), CryptoError::Invalid) << what;
  }
}

// --- content authentication ---

TEST_F(FramingTest, SignatureCoversWireFormatAndMemberContext) {
  // The content is signed as a PrivateMessage under sample_context.
  AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Proposal));
  EXPECT_TRUE(verify_content(content, sample_context(), signer_.public_key).ok());

  GroupContext other_epoch = sample_context();
  other_epoch.epoch += 1;
  // The epoch is part of the signed context, so the next epoch fails verification.
  EXPECT_EQ(verify_content(content, other_epoch, signer_.public_key).error(), CryptoError::Invalid);

  AuthenticatedContent as_public = content;
  // The wire format is part of the signed input, so the same content claimed as a PublicMessage
  // fails.
  as_public.wire_format = WireFormat::PublicMessage;
  EXPECT_EQ(verify_content(as_public, sample_context(), signer_.public_key).error(), CryptoError::Invalid);

  AuthenticatedContent changed = content;
  changed.content.authenticated_data.push_back(0);
  // One extra byte of authenticated data breaks the signature.
  EXPECT_EQ(verify_content(changed, sample_context(), signer_.public_key).error(), CryptoError::Invalid);

  auto other = generate_signature_key_pair();
  ASSERT_TRUE(other.ok());
  // Verifying against an unrelated public key is refused with Invalid.
  EXPECT_EQ(verify_content(content, sample_context(), other->public_key).error(), CryptoError::Invalid);
}

TEST_F(FramingTest, GroupContextIsSignedOnlyForMembersAndNewMemberCommits) {
  // The other context differs only in one bit of the tree hash.
  GroupContext other = sample_context();
  other.tree_hash[0] ^= 1;
  const std::pair<Sender, bool> cases[] = {
      {Sender::member(LeafIndex{1}), true},
      {Sender::new_member_commit(), true},
      {Sender::external(0), false},
      {Sender::new_member_proposal(), false},
  };
  for (const auto& [sender, covers_context] : cases) {
    AuthenticatedContent content =
        signed_content(WireFormat::PublicMessage, sample_content(ContentType::Proposal, sender));
    // For member and new-member-commit senders, the context is signed, so the altered tree hash
    // fails verification. For external and new-member-proposal senders it is not, so verification
    // still succeeds.
    EXPECT_EQ(verify_content(content, other, signer_.public_key).ok(), !covers_context)
        << static_cast<int>(sender.sender_type);
  }
}

TEST_F(FramingTest, ProposalRefHashesTheAuthenticatedContent) {
  AuthenticatedContent proposal = signed_content(WireFormat::PublicMessage, sample_content(ContentType::Proposal));
  auto ref = proposal_ref(proposal);
  ASSERT_TRUE(ref.ok());
  // The reference is make_proposal_ref applied to the encoded AuthenticatedContent and is one hash
  // long.
  EXPECT_EQ(*ref, make_proposal_ref(encoded(proposal)));
  EXPECT_EQ(ref->size(), kHashSize);
  AuthenticatedContent commit = signed_content(WireFormat::PublicMessage, sample_content(ContentType::Commit));
  // A commit is not a proposal, so it has no proposal reference.
  EXPECT_EQ(proposal_ref(commit).error(), CryptoError::Invalid);
}

// --- PublicMessage ---

TEST_F(FramingTest, PublicMessageMembershipTag) {
  const Bytes membership_key(kHashSize, 0x3C);
  // Only proposals and commits are tried; application data is refused as a PublicMessage, as the
  // next test shows.
  for (ContentType type : {ContentType::Proposal, ContentType::Commit}) {
    AuthenticatedContent content = signed_content(WireFormat::PublicMessage, sample_content(type));
    auto message = protect_public(content, sample_context(), membership_key);
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message->membership_tag.size(), kHashSize);

    // Through the wire and back.
    auto wire = tls_decode_exact<MLSMessage>(*tls_encode(MLSMessage{*message}));
    ASSERT_TRUE(wire.ok());
    const auto& received = std::get<PublicMessage>(wire->body);
    auto unprotected = unprotect_public(received, sample_context(), membership_key);
    ASSERT_TRUE(unprotected.ok());
    // Whole encodings are compared, so every field must survive the trip.
    EXPECT_EQ(encoded(*unprotected), encoded(content));
    EXPECT_TRUE(verify_content(*unprotected, sample_context(), signer_.public_key).ok());

    // A wrong key, another context, a changed tag or a changed signature fail the tag.
    const Bytes other_key(kHashSize, 0x3D);
    EXPECT_EQ(unprotect_public(received, sample_context(), other_key).error(), CryptoError::Invalid);
    GroupContext other_context = sample_context();
    // The confirmed transcript hash is part of the tag input, so one flipped bit is enough to
    // fail.
    other_context.confirmed_transcript_hash[5] ^= 1;
    EXPECT_EQ(unprotect_public(received, other_context, membership_key).error(), CryptoError::Invalid);
    PublicMessage bad_tag = received;
    bad_tag.membership_tag.back() ^= 1;
    EXPECT_EQ(unprotect_public(bad_tag, sample_context(), membership_key).error(), CryptoError::Invalid);
    // A tag one byte short is refused as well.
    bad_tag.membership_tag.pop_back();
    EXPECT_EQ(unprotect_public(bad_tag, sample_context(), membership_key).error(), CryptoError::Invalid);
    PublicMessage bad_signature = received;
    // The membership tag covers the signature, so unprotect_public already refuses a changed
    // signature.
    bad_signature.auth.signature[0] ^= 1;
    EXPECT_EQ(unprotect_public(bad_signature, sample_context(), membership_key).error(), CryptoError::Invalid);
  }
}

TEST_F(FramingTest, PublicMessageRefusesApplicationDataBothWays) {
  const Bytes membership_key(kHashSize, 0x3C);
  AuthenticatedContent application =
      signed_content(WireFormat::PublicMessage, sample_content(ContentType::Application));
  EXPECT_EQ(protect_public(application, sample_context(), membership_key).error(), CryptoError::Invalid);
  // protect_public will not build one, so the PublicMessage is assembled directly with a zero tag.
  PublicMessage message{application.content, application.auth, Bytes(kHashSize, 0)};
  EXPECT_EQ(unprotect_public(message, sample_context(), membership_key).error(), CryptoError::Invalid);

  // Content signed for a PrivateMessage is not wrapped as a PublicMessage.
  AuthenticatedContent private_proposal =
      signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Proposal));
  // Content signed for a PrivateMessage is refused even though proposals are allowed here.
  EXPECT_EQ(protect_public(private_proposal, sample_context(), membership_key).error(), CryptoError::Invalid);
}

TEST_F(FramingTest, ExternalSenderHasNoMembershipTag) {
  AuthenticatedContent content =
      signed_content(WireFormat::PublicMessage, sample_content(ContentType::Proposal, Sender::external(2)));
  auto message = protect_public(content, sample_context(), Bytes(kHashSize, 0x3C));
  ASSERT_TRUE(message.ok());
  // An external sender gets an empty tag, whatever membership key is given.
  EXPECT_TRUE(message->membership_tag.empty());
  auto wire = tls_decode_exact<MLSMessage>(*tls_encode(MLSMessage{*message}));
  ASSERT_TRUE(wire.ok());
  // An empty membership key is enough to unprotect it, since there is no tag to check.
  auto unprotected = unprotect_public(std::get<PublicMessage>(wire->body), sample_context(), {});
  ASSERT_TRUE(unprotected.ok());
  EXPECT_EQ(unprotected->content.sender, Sender::external(2));
}

// --- PrivateMessage ---

// A key source that hands out sample_key for the expected sender and records
// what it was asked for.
struct RecordingKeySource {
  LeafIndex leaf{};
  ContentType content_type{};
  std::uint32_t generation = 0;
  // The leaf, type and generation of the last request, and how many requests were made.
  int calls = 0;

  // The lambda captures this, so the RecordingKeySource must outlive every call made through the
  // source.
  MessageKeySource source() {
    return [this](LeafIndex l, ContentType t, std::uint32_t g) -> Result<RatchetKey> {
      leaf = l;
      content_type = t;
      generation = g;
      ++calls;
      // The key bytes are the same for any generation, so opening succeeds for whatever generation
      // the sender data names.
      return sample_key(g);
    };
  }
};

TEST_F(FramingTest, PrivateMessageRoundTripsEachContentType) {
  struct Case {
    ContentType type;
    std::uint32_t generation;
  };
  for (const Case& c : {Case{ContentType::Application, 0}, Case{ContentType::Proposal, 7},
                        Case{ContentType::Commit, 0xFFFFFFFF}}) {
    AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(c.type));
    auto message = protect_private(content, kSenderDataSecret, sample_key(c.generation));
    ASSERT_TRUE(message.ok());
    // The header fields travel in the clear and are copied from the content.
    EXPECT_EQ(message->content_type, c.type);
    EXPECT_EQ(message->group_id, content.content.group_id);
    EXPECT_EQ(message->epoch, content.content.epoch);
    EXPECT_EQ(message->authenticated_data, content.content.authenticated_data);

    auto wire = tls_decode_exact<MLSMessage>(*tls_encode(MLSMessage{*message}));
    ASSERT_TRUE(wire.ok());
    RecordingKeySource keys;
    auto unprotected = unprotect_private(std::get<PrivateMessage>(wire->body), kSenderDataSecret, keys.source());
    ASSERT_TRUE(unprotected.ok());
    // Exactly one key request is made per message, with the leaf, type and generation taken from
    // the decrypted sender data.
    EXPECT_EQ(keys.calls, 1);
    EXPECT_EQ(keys.leaf, LeafIndex{1});
    EXPECT_EQ(keys.content_type, c.type);
    EXPECT_EQ(keys.generation, c.generation);
    EXPECT_EQ(encoded(*unprotected), encoded(content));
    EXPECT_TRUE(verify_content(*unprotected, sample_context(), signer_.public_key).ok());
  }
}

TEST_F(FramingTest, PrivateMessageCarriesLargestApplicationMessage) {
  FramedContent framed = sample_content(ContentType::Application);
  // A 65,536-byte application body must seal and open intact.
  framed.body = SecretBytes(65'536, 0x61);
  AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, std::move(framed));
  auto message = protect_private(content, kSenderDataSecret, sample_key(0));
  ASSERT_TRUE(message.ok());
  RecordingKeySource keys;
  auto unprotected = unprotect_private(*message, kSenderDataSecret, keys.source());
  ASSERT_TRUE(unprotected.ok());
  EXPECT_EQ(std::get<SecretBytes>(unprotected->content.body).size(), 65'536u);
}

TEST_F(FramingTest, SenderDataCarriesLeafGenerationAndReuseGuard) {
  AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Application));
  // The fixed guard and zero padding let the ciphertext be opened by hand below.
  auto message = protect_private(content, kSenderDataSecret, sample_key(42), kGuard, 0);
  ASSERT_TRUE(message.ok());
  auto sender_data = decrypt_sender_data(*message, kSenderDataSecret);
  ASSERT_TRUE(sender_data.ok());
  EXPECT_EQ(*sender_data, (SenderData{LeafIndex{1}, 42, kGuard}));
  // SenderData is 4 + 4 + 4 bytes, plus the AEAD tag.
  EXPECT_EQ(message->encrypted_sender_data.size(), 12 + kAeadTagSize);

  // The content was sealed under the ratchet nonce with the guard XORed into
  // its first four bytes, and the PrivateContentAAD.
  SecretBytes nonce(kAeadNonceSize, 0x4E);
  // The guard is XORed into the first four bytes of the ratchet nonce.
  for (std::size_t i = 0; i < 4; ++i) nonce[i] ^= kGuard[i];
  // The AAD is built in order: group id, epoch, content type, then the authenticated data.
  TlsWriter aad;
  aad.write_opaque(message->group_id);
  aad.write_u64(message->epoch);
  aad.write_u8(static_cast<std::uint8_t>(ContentType::Application));
  aad.write_opaque(message->authenticated_data);
  auto plaintext = aead_open(view_of(sample_key(42).key), view_of(nonce), aad.bytes(), message->ciphertext);
  ASSERT_TRUE(plaintext.ok());
  // opaque application_data<V> = "hello", then the signature<V>, no padding.
  EXPECT_EQ(to_lower_hex(ByteView(*plaintext).first(6)), "0568656c6c6f");
  // 6 is one length byte plus the five bytes of "hello". The signature's length prefix takes two
  // bytes because 64 is past the one-byte varint range.
  EXPECT_EQ(plaintext->size(), 6 + 2 + ed25519::kSignatureSize);

  // Two messages sent with fresh random guards differ in their guards.
  auto first = protect_private(content, kSenderDataSecret, sample_key(0));
  auto second = protect_private(content, kSenderDataSecret, sample_key(0));
  ASSERT_TRUE(first.ok() && second.ok());
  // Only calls made without a guard argument get a random guard. The two guards are read back from
  // the sender data.
  EXPECT_NE(decrypt_sender_data(*first, kSenderDataSecret)->reuse_guard,
            decrypt_sender_data(*second, kSenderDataSecret)->reuse_guard);
}

// Re-encrypts a message's content plaintext after `edit`, with fresh sender
// data for the new ciphertext, as a sender with the same keys would.
PrivateMessage reencrypt(const PrivateMessage& message, const std::function<void(SecretBytes&)>& edit) {
  // Callers must have sealed with generation 0 and kGuard, since the nonce is rebuilt from those.
  const RatchetKey key = sample_key(0);
  SecretBytes nonce = key.nonce;
  for (std::size_t i = 0; i < 4; ++i) nonce[i] ^= kGuard[i];
  TlsWriter aad;
  aad.write_opaque(message.group_id);
  aad.write_u64(message.epoch);
  aad.write_u8(static_cast<std::uint8_t>(message.content_type));
  aad.write_opaque(message.authenticated_data);
  auto plaintext = aead_open(view_of(key.key), view_of(nonce), aad.bytes(), message.ciphertext);
  EXPECT_TRUE(plaintext.ok());
  edit(*plaintext);
  PrivateMessage result = message;
  // The edited plaintext is sealed under the same key, nonce and AAD.
  result.ciphertext = *aead_seal(view_of(key.key), view_of(nonce), aad.bytes(), view_of(*plaintext));

  // The sender data AAD holds the group id, epoch and content type, but not the authenticated
  // data.
  TlsWriter sender_aad;
  sender_aad.write_opaque(message.group_id);
  sender_aad.write_u64(message.epoch);
  sender_aad.write_u8(static_cast<std::uint8_t>(message.content_type));
  const Bytes sender_data = *tls_encode(SenderData{LeafIndex{1}, 0, kGuard});
  // The sender data key and nonce are derived from the ciphertext. After resealing, they must be
  // recomputed, or the old encrypted sender data would not open.
  auto data_key = sender_data_key(kSenderDataSecret, result.ciphertext);
  auto data_nonce = sender_data_nonce(kSenderDataSecret, result.ciphertext);
  result.encrypted_sender_data =
      *aead_seal(view_of(*data_key), view_of(*data_nonce), sender_aad.bytes(), sender_data);
  return result;
}

TEST_F(FramingTest, PaddingMustBeAllZeroBytes) {
  RecordingKeySource keys;
  for (ContentType type : {ContentType::Application, ContentType::Commit}) {
    AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(type));
    auto padded = protect_private(content, kSenderDataSecret, sample_key(0), kGuard, 9);
    ASSERT_TRUE(padded.ok());
    auto unpadded = protect_private(content, kSenderDataSecret, sample_key(0), kGuard, 0);
    ASSERT_TRUE(unpadded.ok());
    // A padding of 9 adds exactly 9 bytes to the ciphertext.
    EXPECT_EQ(padded->ciphertext.size(), unpadded->ciphertext.size() + 9);

    // Zero padding is accepted and dropped.
    auto opened = unprotect_private(*padded, kSenderDataSecret, keys.source());
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(encoded(*opened), encoded(content));

    // A non-zero byte anywhere in the padding makes the message malformed.
    for (std::size_t from_end : {1u, 9u}) {
      // The last byte and the ninth byte from the end are tested, which covers both ends of the 9
      // padding bytes.
      PrivateMessage bad = reencrypt(*padded, [&](SecretBytes& p) { p[p.size() - from_end] = 0x01; });
      EXPECT_EQ(unprotect_private(bad, kSenderDataSecret, keys.source()).error(), CryptoError::Invalid);
    }
    // The unchanged re-encryption still opens: only the padding byte was at fault.
    PrivateMessage same = reencrypt(*padded, [](SecretBytes&) {});
    // The re-encryption itself does not cause the refusal; an unchanged reseal opens.
    EXPECT_TRUE(unprotect_private(same, kSenderDataSecret, keys.source()).ok());
    // Content cut short inside the auth data does not decode.
    PrivateMessage cut = reencrypt(*unpadded, [](SecretBytes& p) { p.resize(p.size() - 1); });
    // With no padding, dropping the last byte cuts into the signature.
    EXPECT_EQ(unprotect_private(cut, kSenderDataSecret, keys.source()).error(), CryptoError::Invalid);
  }
}

TEST_F(FramingTest, TamperedSenderDataOrHeaderIsRefused) {
  AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Application));
  auto sent = protect_private(content, kSenderDataSecret, sample_key(3), kGuard, 0);
  ASSERT_TRUE(sent.ok());

  // The sender data key comes from a sample at the start of the ciphertext, and its AAD holds the
  // group id, epoch and content type. Each of these changes breaks opening the sender data.
  const std::pair<std::function<void(PrivateMessage&)>, const char*> tampering[] = {
      {[](PrivateMessage& m) { m.encrypted_sender_data[0] ^= 1; }, "sender data ciphertext"},
      {[](PrivateMessage& m) { m.encrypted_sender_data.back() ^= 1; }, "sender data tag"},
      {[](PrivateMessage& m) { m.encrypted_sender_data.pop_back(); }, "sender data cut"},
      {[](PrivateMessage& m) { m.encrypted_sender_data.clear(); }, "sender data empty"},
      {[](PrivateMessage& m) { m.ciphertext[0] ^= 1; }, "ciphertext sample"},
      {[](PrivateMessage& m) { m.group_id.push_back(0); }, "group id"},
      {[](PrivateMessage& m) { m.epoch += 1; }, "epoch"},
      {[](PrivateMessage& m) { m.content_type = ContentType::Proposal; }, "content type"},
  };
  // Each kind of tampering is applied to a fresh copy of the sent message.
  for (const auto& [tamper, what] : tampering) {
    PrivateMessage message = *sent;
    tamper(message);
    EXPECT_EQ(decrypt_sender_data(message, kSenderDataSecret).error(), CryptoError::Invalid) << what;
  }
  // Another sender data secret cannot open it either.
  EXPECT_EQ(decrypt_sender_data(*sent, Bytes(kHashSize, 0x5E)).error(), CryptoError::Invalid);

  // The authenticated data is not in the sender data AAD but in the content
  // AAD: the sender data opens, the content does not.
  PrivateMessage changed_data = *sent;
  // The extra byte leaves the sender data intact and breaks only the content.
  changed_data.authenticated_data.push_back(1);
  auto sender_data = decrypt_sender_data(changed_data, kSenderDataSecret);
  ASSERT_TRUE(sender_data.ok());
  EXPECT_EQ(decrypt_content(changed_data, *sender_data, sample_key(3)).error(), CryptoError::Invalid);
  // A ciphertext byte past the sample changes only the content.
  PrivateMessage changed_tail = *sent;
  // The last byte lies beyond the first kHashSize bytes, so the sender data still opens.
  ASSERT_GT(changed_tail.ciphertext.size(), kHashSize);
  changed_tail.ciphertext.back() ^= 1;
  sender_data = decrypt_sender_data(changed_tail, kSenderDataSecret);
  ASSERT_TRUE(sender_data.ok());
  EXPECT_EQ(decrypt_content(changed_tail, *sender_data, sample_key(3)).error(), CryptoError::Invalid);
}

TEST_F(FramingTest, ContentKeyMustBeTheSenderDataGeneration) {
  AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Proposal));
  auto message = protect_private(content, kSenderDataSecret, sample_key(5), kGuard, 0);
  ASSERT_TRUE(message.ok());
  auto sender_data = decrypt_sender_data(*message, kSenderDataSecret);
  ASSERT_TRUE(sender_data.ok());
  // The generation-4 key has the same bytes as generation 5, so the refusal comes from not
  // matching the sender data generation.
  EXPECT_EQ(decrypt_content(*message, *sender_data, sample_key(4)).error(), CryptoError::Invalid);
  RatchetKey other_key = sample_key(5);
  other_key.key[0] ^= 1;
  EXPECT_EQ(decrypt_content(*message, *sender_data, other_key).error(), CryptoError::Invalid);
  RatchetKey short_nonce = sample_key(5);
  // A nonce one byte short is refused with Invalid.
  short_nonce.nonce.pop_back();
  EXPECT_EQ(decrypt_content(*message, *sender_data, short_nonce).error(), CryptoError::Invalid);
  // The matching generation-5 key opens the content.
  EXPECT_TRUE(decrypt_content(*message, *sender_data, sample_key(5)).ok());

  // A key source's own refusal is passed on unchanged.
  MessageKeySource refusing = [](LeafIndex, ContentType, std::uint32_t) -> Result<RatchetKey> {
    // The source refuses with Unavailable, and unprotect_private returns that same error.
    return CryptoError::Unavailable;
  };
  EXPECT_EQ(unprotect_private(*message, kSenderDataSecret, refusing).error(), CryptoError::Unavailable);
}

TEST_F(FramingTest, ProtectPrivateRefusesWhatCannotBeSent) {
  const std::pair<AuthenticatedContent, const char*> refused[] = {
      {signed_content(WireFormat::PublicMessage, sample_content(ContentType::Application)), "public wire format"},
      {signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Proposal, Sender::external(0))),
       "external sender"},
      {signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Commit, Sender::new_member_commit())),
       "new member sender"},
  };
  // A public wire format, an external sender and a new-member sender cannot be sent as a
  // PrivateMessage.
  for (const auto& [content, what] : refused) {
    EXPECT_EQ(protect_private(content, kSenderDataSecret, sample_key(0)).error(), CryptoError::Invalid) << what;
  }
  AuthenticatedContent content = signed_content(WireFormat::PrivateMessage, sample_content(ContentType::Application));
  RatchetKey long_key = sample_key(0);
  // A key one byte longer than kAeadKeySize is refused.
  long_key.key.push_back(0);
  EXPECT_EQ(protect_private(content, kSenderDataSecret, long_key).error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls
