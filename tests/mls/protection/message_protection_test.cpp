// Message protection: the message-protection.json vectors (suite 1). For each
// of proposal, commit and application, sent by leaf 1 of a two-member group:
// the given PublicMessage (not for application) unprotects with the membership
// key and verifies with the signature key; protecting the raw value as a
// PublicMessage round-trips (and fails for application data); the given
// PrivateMessage unprotects with a fresh secret tree and verifies; protecting
// the raw value as a PrivateMessage round-trips through fresh secret trees.
#include <gtest/gtest.h>

#include <string>

#include "mls/crypto/crypto.h"
#include "mls/protection/authentication.h"
#include "mls/protection/encryption.h"
#include "mls/schedule/secret_tree.h"
#include "mls/wire/framing.h"
#include "mls/wire/mls_message.h"
#include "mls/suite_vectors.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using testing::suite_one_entries;
using vesk_test::Json;
using vesk_test::TrackedVector;

// Each suite-1 entry fills a Protection bundle, then check_public and check_private run the same
// two passes on it. First they decode the vector's MLSMessage, unprotect it and pass it to
// expect_content. Then they sign a freshly framed copy of the raw body, protect it, send it
// through a TLS encode and decode, and unprotect and check it again. Every PrivateMessage read
// builds its own secret tree, so sender and receiver never share ratchet state. kSender is leaf 1,
// which is both the framed sender and the leaf whose key protects outgoing private messages.
constexpr LeafIndex kSender{1};

// Per-vector group context and secrets, set field by field in the test body before any check, then
// read only through const members.
struct Protection {
  GroupContext context;
  SecretBytes signature_private_key;
  Bytes signature_public_key;
  Bytes encryption_secret;
  Bytes sender_data_secret;
  Bytes membership_key;

  SecretTree fresh_tree() const {
    // Two leaves match the two-member group; the tree is derived from the encryption secret alone,
    // so any two fresh trees hold the same keys.
    auto tree = SecretTree::create(encryption_secret, LeafCount{2});
    EXPECT_TRUE(tree.ok());
    return std::move(*tree);
  }

  // Receiving: keys taken from a fresh secret tree, as a new receiver would.
  Result<AuthenticatedContent> unprotect(const PrivateMessage& message) const {
    // A local tree per call keeps the lambda's reference valid for the whole unprotect_private
    // call and carries no consumed keys from one message to the next.
    SecretTree tree = fresh_tree();
    return unprotect_private(message, sender_data_secret,
                             [&tree](LeafIndex leaf, ContentType type, std::uint32_t generation) {
                               // The content type selects the ratchet, and the leaf and generation
                               // are whatever unprotect_private passes in after reading the sender
                               // data.
                               return tree.take_key(leaf, ratchet_type_for(type), generation);
                             });
  }

  // Sets the same sender, group id and epoch fields that expect_content later checks, so a round
  // trip passes only if protection keeps them intact.
  FramedContent framed(std::variant<SecretBytes, Proposal, Commit> body) const {
    FramedContent content;
    content.group_id = context.group_id;
    content.epoch = context.epoch;
    content.sender = Sender::member(kSender);
    content.body = std::move(body);
    return content;
  }
};

// The encoding of what a FramedContent carries: application data, Proposal or Commit.
Bytes body_bytes(const FramedContent& content) {
  // Application data is returned as its plain bytes, while proposals and commits are TLS-encoded
  // so they compare with the vector's raw encodings.
  if (const auto* data = std::get_if<SecretBytes>(&content.body)) return to_public_copy(*data);
  if (const auto* proposal = std::get_if<Proposal>(&content.body)) return *tls_encode(*proposal);
  // A body that is neither SecretBytes nor Proposal can only be a Commit, because the variant has
  // just those three alternatives.
  return *tls_encode(std::get<Commit>(content.body));
}

// Checks unprotected content: sent by leaf 1 in the group's epoch, signed by
// the vector's key, carrying `raw`.
void expect_content(const Protection& p, const AuthenticatedContent& content, const Bytes& raw,
                    const std::string& what) {
  EXPECT_EQ(content.content.sender, Sender::member(kSender)) << what;
  EXPECT_EQ(content.content.group_id, p.context.group_id) << what;
  EXPECT_EQ(content.content.epoch, p.context.epoch) << what;
  EXPECT_TRUE(verify_content(content, p.context, p.signature_public_key).ok()) << what;
  // Comparing encodings rather than decoded objects makes any lost or altered field fail the
  // check.
  EXPECT_EQ(body_bytes(content.content), raw) << what;
}

void check_public(const Protection& p, const Bytes& encoded_message, const Bytes& raw,
                  std::variant<SecretBytes, Proposal, Commit> body, const std::string& what) {
  auto message = tls_decode_exact<MLSMessage>(encoded_message);
  ASSERT_TRUE(message.ok()) << what;
  // The wire format is asserted before std::get, which would throw on the wrong variant
  // alternative.
  ASSERT_EQ(message->wire_format(), WireFormat::PublicMessage) << what;
  // The public path checks the membership tag with the membership key and group context; no secret
  // tree is involved.
  auto received = unprotect_public(std::get<PublicMessage>(message->body), p.context, p.membership_key);
  ASSERT_TRUE(received.ok()) << what;
  expect_content(p, *received, raw, what + " (given)");

  // The message is re-signed with the vector's private key, so the second check covers
  // protect_public as well as unprotect_public.
  auto content = sign_content(WireFormat::PublicMessage, p.framed(std::move(body)), p.context,
                              p.signature_private_key);
  ASSERT_TRUE(content.ok()) << what;
  // A commit's tag comes from the key schedule; any tag serves for framing.
  content->auth.confirmation_tag = received->auth.confirmation_tag;
  auto sent = protect_public(*content, p.context, p.membership_key);
  ASSERT_TRUE(sent.ok()) << what;
  // Encoding and decoding through MLSMessage makes the check cover serialization, not just the
  // in-memory object.
  auto wire = tls_decode_exact<MLSMessage>(*tls_encode(MLSMessage{*sent}));
  ASSERT_TRUE(wire.ok()) << what;
  auto again = unprotect_public(std::get<PublicMessage>(wire->body), p.context, p.membership_key);
  ASSERT_TRUE(again.ok()) << what;
  expect_content(p, *again, raw, what + " (protected)");
}

void check_private(const Protection& p, const Bytes& encoded_message, const Bytes& raw,
                   std::variant<SecretBytes, Proposal, Commit> body, const std::string& what) {
  auto message = tls_decode_exact<MLSMessage>(encoded_message);
  ASSERT_TRUE(message.ok()) << what;
  ASSERT_EQ(message->wire_format(), WireFormat::PrivateMessage) << what;
  auto received = p.unprotect(std::get<PrivateMessage>(message->body));
  ASSERT_TRUE(received.ok()) << what;
  expect_content(p, *received, raw, what + " (given)");

  auto content = sign_content(WireFormat::PrivateMessage, p.framed(std::move(body)), p.context,
                              p.signature_private_key);
  ASSERT_TRUE(content.ok()) << what;
  // As on the public path, the received tag is copied so a commit's auth data carries a tag.
  content->auth.confirmation_tag = received->auth.confirmation_tag;
  // The sender uses a separate fresh tree, and next_key takes leaf 1's next key on the ratchet for
  // this content type. The receiver's own fresh tree derives the same key from the generation in
  // the message.
  SecretTree sender_tree = p.fresh_tree();
  auto key = sender_tree.next_key(kSender, ratchet_type_for(content->content.content_type()));
  ASSERT_TRUE(key.ok()) << what;
  // The sender data secret protects the leaf and generation, which is how the receiving lambda
  // learns which key to take.
  auto sent = protect_private(*content, p.sender_data_secret, *key);
  ASSERT_TRUE(sent.ok()) << what;
  auto wire = tls_decode_exact<MLSMessage>(*tls_encode(MLSMessage{*sent}));
  ASSERT_TRUE(wire.ok()) << what;
  auto again = p.unprotect(std::get<PrivateMessage>(wire->body));
  ASSERT_TRUE(again.ok()) << what;
  expect_content(p, *again, raw, what + " (protected)");
}

TEST(MessageProtectionVectors, ProtectAndUnprotectEachContentType) {
  const auto vectors = vesk_test::load_json("mls/message-protection.json");
  std::size_t checked = 0;
  for (const Json* entry : suite_one_entries(vectors)) {
    // expect_all_read at the end of the loop presumably fails if any field in the entry was never
    // read.
    TrackedVector v(*entry, "message-protection suite 1");
    Protection p;
    // The cipher suite is narrowed to 16 bits; these context fields must match what the vectors'
    // sender signed and tagged.
    p.context.cipher_suite = static_cast<std::uint16_t>(v.number("cipher_suite"));
    p.context.group_id = v.bytes("group_id");
    p.context.epoch = v.number("epoch");
    p.context.tree_hash = v.bytes("tree_hash");
    p.context.confirmed_transcript_hash = v.bytes("confirmed_transcript_hash");
    p.signature_private_key = secret_copy(v.bytes("signature_priv"));
    p.signature_public_key = v.bytes("signature_pub");
    p.encryption_secret = v.bytes("encryption_secret");
    p.sender_data_secret = v.bytes("sender_data_secret");
    p.membership_key = v.bytes("membership_key");

    // The raw bytes are kept next to the decoded value because expect_content compares
    // re-encodings against these exact bytes.
    const Bytes proposal_bytes = v.bytes("proposal");
    auto proposal = tls_decode_exact<Proposal>(proposal_bytes);
    ASSERT_TRUE(proposal.ok());
    check_public(p, v.bytes("proposal_pub"), proposal_bytes, *proposal, "proposal_pub");
    check_private(p, v.bytes("proposal_priv"), proposal_bytes, *proposal, "proposal_priv");

    const Bytes commit_bytes = v.bytes("commit");
    auto commit = tls_decode_exact<Commit>(commit_bytes);
    ASSERT_TRUE(commit.ok());
    check_public(p, v.bytes("commit_pub"), commit_bytes, *commit, "commit_pub");
    check_private(p, v.bytes("commit_priv"), commit_bytes, *commit, "commit_priv");

    const Bytes application = v.bytes("application");
    // Application data takes only the private path, wrapped as SecretBytes, the alternative that
    // body_bytes returns unencoded.
    check_private(p, v.bytes("application_priv"), application, secret_copy(application), "application_priv");
    // Application data cannot be protected as a PublicMessage.
    auto application_content = sign_content(WireFormat::PublicMessage, p.framed(secret_copy(application)),
                                            p.context, p.signature_private_key);
    ASSERT_TRUE(application_content.ok());
    // Signing succeeds, and protect_public is the call expected to reject the application content,
    // with CryptoError::Invalid.
    EXPECT_EQ(protect_public(*application_content, p.context, p.membership_key).error(), CryptoError::Invalid);

    v.expect_all_read();
    // Counting entries lets the final check catch a vector file with no suite-1 entries, which
    // would otherwise pass without checking anything.
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace vesk_crypto::mls
