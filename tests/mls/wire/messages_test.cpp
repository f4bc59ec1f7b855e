// Handshake structure codecs: the messages.json conformance vectors (every
// field of every entry, whatever its cipher suite, decodes with the expected
// structure and re-encodes to the same bytes), unknown tags refused, and the
// GroupInfo signature.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/digest.h"
#include "base/ed25519.h"
#include "mls/protection/group_info_signature.h"
#include "mls/crypto/crypto.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/wire/framing.h"
#include "mls/wire/messages.h"
#include "mls/wire/mls_message.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using vesk_test::hex_bytes;
using vesk_test::TrackedVector;

// Decodes exactly one T and re-encodes it; the message names what failed.
template <class T>
std::string round_trip_fault(const Bytes& encoded, const std::function<std::string(const T&)>& check = {}) {
  // Returns an empty string only when every step passes; otherwise the first failing step is
  // named. The optional check runs on the decoded value before re-encoding, so a structural
  // mismatch is reported ahead of a byte difference.
  auto decoded = tls_decode_exact<T>(encoded);
  if (!decoded.ok()) return "does not decode";
  if (check) {
    std::string fault = check(*decoded);
    if (!fault.empty()) return fault;
  }
  auto again = tls_encode(*decoded);
  if (!again.ok()) return "does not re-encode";
  if (*again != encoded) return "re-encodes to other bytes";
  return "";
}

// GroupSecrets gets its own checker because it re-encodes through encode_secret rather than
// tls_encode, and that result must go through to_public_copy before it can be compared with the
// vector's plain bytes. It takes no structural check.
std::string group_secrets_fault(const Bytes& encoded) {
  auto decoded = tls_decode_exact<GroupSecrets>(encoded);
  if (!decoded.ok()) return "does not decode";
  auto again = encode_secret(*decoded);
  if (!again.ok()) return "does not re-encode";
  if (to_public_copy(*again) != encoded) return "re-encodes to other bytes";
  return "";
}

// Builds a check for round_trip_fault that passes (empty string) only when the decoded message
// carries the given wire format.
std::function<std::string(const MLSMessage&)> expect_wire_format(WireFormat wire_format) {
  return [wire_format](const MLSMessage& message) -> std::string {
    return message.wire_format() == wire_format ? "" : "wrong wire format";
  };
}

// Any body other than a PublicMessage fails first; only then is the framed content type compared.
std::function<std::string(const MLSMessage&)> expect_public_content(ContentType content_type) {
  return [content_type](const MLSMessage& message) -> std::string {
    const auto* public_message = std::get_if<PublicMessage>(&message.body);
    if (public_message == nullptr) return "not a PublicMessage";
    return public_message->content.content_type() == content_type ? "" : "wrong content type";
  };
}

TEST(MessagesVectors, EveryFieldDecodesAndReencodes) {
  const auto vectors = vesk_test::load_json("mls/messages.json");
  ASSERT_FALSE(vectors.empty());
  // Counts entries so that each failure names its entry as messages[N].
  std::size_t index = 0;
  for (const auto& entry : vectors) {
    TrackedVector v(entry, "messages[" + std::to_string(index++) + "]");
    // A non-empty fault fails the expectation, and the output shows the entry label and the field
    // that failed.
    const auto expect_ok = [&](const std::string& field, const std::string& fault) {
      EXPECT_EQ(fault, "") << v.label() << " " << field;
    };
    // The MLSMessage fields are checked by wire format, the public messages by content type, and
    // the bare structures by round trip alone.
    expect_ok("mls_welcome", round_trip_fault<MLSMessage>(v.bytes("mls_welcome"),
                                                          expect_wire_format(WireFormat::Welcome)));
    expect_ok("mls_group_info", round_trip_fault<MLSMessage>(v.bytes("mls_group_info"),
                                                             expect_wire_format(WireFormat::GroupInfo)));
    expect_ok("mls_key_package", round_trip_fault<MLSMessage>(v.bytes("mls_key_package"),
                                                              expect_wire_format(WireFormat::KeyPackage)));
    expect_ok("ratchet_tree", round_trip_fault<RatchetTree>(v.bytes("ratchet_tree")));
    // group_secrets uses the separate checker because its encoding is secret material.
    expect_ok("group_secrets", group_secrets_fault(v.bytes("group_secrets")));
    expect_ok("add_proposal", round_trip_fault<Add>(v.bytes("add_proposal")));
    expect_ok("update_proposal", round_trip_fault<Update>(v.bytes("update_proposal")));
    expect_ok("remove_proposal", round_trip_fault<Remove>(v.bytes("remove_proposal")));
    expect_ok("pre_shared_key_proposal", round_trip_fault<PreSharedKey>(v.bytes("pre_shared_key_proposal")));
    expect_ok("re_init_proposal", round_trip_fault<ReInit>(v.bytes("re_init_proposal")));
    expect_ok("external_init_proposal", round_trip_fault<ExternalInit>(v.bytes("external_init_proposal")));
    expect_ok("group_context_extensions_proposal",
              round_trip_fault<GroupContextExtensions>(v.bytes("group_context_extensions_proposal")));
    expect_ok("commit", round_trip_fault<Commit>(v.bytes("commit")));
    expect_ok("public_message_application",
              round_trip_fault<MLSMessage>(v.bytes("public_message_application"),
                                           expect_public_content(ContentType::Application)));
    expect_ok("public_message_proposal", round_trip_fault<MLSMessage>(v.bytes("public_message_proposal"),
                                                                      expect_public_content(ContentType::Proposal)));
    expect_ok("public_message_commit", round_trip_fault<MLSMessage>(v.bytes("public_message_commit"),
                                                                    expect_public_content(ContentType::Commit)));
    expect_ok("private_message", round_trip_fault<MLSMessage>(v.bytes("private_message"),
                                                              expect_wire_format(WireFormat::PrivateMessage)));
    v.expect_all_read();
  }
}

// Proposals without a key package or leaf node, each with its type.
TEST(Proposals, EachTypeRoundTripsWithItsTag) {
  // The external PSK sets an id and a nonce. The resumption PSK instead sets a usage, a group id
  // and an epoch, so the two cases cover both branches of the PreSharedKeyID encoding.
  PreSharedKeyID external;
  external.psk_type = PskType::External;
  external.psk_id = {1, 2, 3};
  external.psk_nonce = Bytes(32, 7);
  PreSharedKeyID resumption;
  resumption.psk_type = PskType::Resumption;
  resumption.usage = ResumptionPskUsage::Branch;
  resumption.psk_group_id = {9};
  resumption.psk_epoch = 0x0102030405060708;
  resumption.psk_nonce = Bytes(32, 8);

  // Each case pairs a proposal with the type it must report and its exact encoding in lower-case
  // hex.
  struct Case {
    Proposal proposal;
    ProposalType type;
    const char* hex;
  };
  // Remove reads 0003 for the type, then leaf 5 as a four-byte index. For the external PSK: 0004,
  // psktype 01, id length 03 with 010203, then nonce length 20 (32) and 32 bytes of 07. ReInit:
  // group id 01aa, version 0001, suite 0003, then an extensions vector of 4 bytes holding type
  // 0002 and data 0155. GroupContextExtensions with no extensions is just 0007 followed by an
  // empty vector 00.
  const Case cases[] = {
      {{Remove{LeafIndex{5}}}, ProposalType::Remove, "000300000005"},
      {{PreSharedKey{external}}, ProposalType::PreSharedKey,
       "0004" "01" "03010203" "20" "0707070707070707070707070707070707070707070707070707070707070707"},
      {{PreSharedKey{resumption}}, ProposalType::PreSharedKey,
       "0004" "02" "03" "0109" "0102030405060708" "20"
       "0808080808080808080808080808080808080808080808080808080808080808"},
      {{ReInit{{0xAA}, 1, 3, {Extension{2, {0x55}}}}}, ProposalType::ReInit, "0005" "01aa" "0001" "0003" "04" "00020155"},
      {{ExternalInit{{1, 2}}}, ProposalType::ExternalInit, "0006" "020102"},
      {{GroupContextExtensions{{}}}, ProposalType::GroupContextExtensions, "0007" "00"},
  };
  // Each case is checked three ways: the reported type, the exact encoding, and a decode that
  // yields the same type and re-encodes to identical bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(c.proposal.type(), c.type);
    auto encoded = tls_encode(c.proposal);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(to_lower_hex(*encoded), c.hex);
    auto decoded = tls_decode_exact<Proposal>(*encoded);
    ASSERT_TRUE(decoded.ok()) << c.hex;
    EXPECT_EQ(decoded->type(), c.type);
    EXPECT_EQ(*tls_encode(*decoded), *encoded);
  }
}

// Every input must fail with CryptoError::Invalid specifically; any other error or a successful
// decode fails the test.
TEST(Proposals, UnknownTagsAreRefused) {
  const char* refused[] = {
      "0000" "00000005",  // proposal type 0 (reserved)
      "0008" "00",        // proposal type past the seven known ones
      "0a0a" "00",        // a GREASE proposal type
      "0004" "00" "00",   // PreSharedKeyID with psktype 0
      "0004" "03" "00",   // PreSharedKeyID with psktype 3
  };
  for (const char* hex : refused) {
    EXPECT_EQ(tls_decode_exact<Proposal>(hex_bytes(hex)).error(), CryptoError::Invalid) << hex;
  }
  // The same inside a commit, and a ProposalOrRef type other than 1 and 2.
  const char* commits[] = {
      "07" "01" "0008" "0000" "00",  // unknown proposal type by value
      "03" "00" "0000" "00",         // ProposalOrRef type 0
      "03" "03" "0000" "00",         // ProposalOrRef type 3
      "0002",                        // empty proposals, path presence octet 2
  };
  // Commits use the same Invalid expectation, so a bad tag nested in the proposal list is refused
  // just as a bad top-level tag is.
  for (const char* hex : commits) {
    EXPECT_EQ(tls_decode_exact<Commit>(hex_bytes(hex)).error(), CryptoError::Invalid) << hex;
  }
}

TEST(Commits, ReferencesAndInlineProposalsRoundTrip) {
  // The first entry is a 32-byte reference and the second a Remove by value, so one commit
  // exercises both ProposalOrRef forms.
  Commit commit;
  commit.proposals.resize(2);
  commit.proposals[0].value = ProposalRef(32, 0x11);
  commit.proposals[1].value = Proposal{Remove{LeafIndex{2}}};
  auto encoded = tls_encode(commit);
  ASSERT_TRUE(encoded.ok());
  // proposals<V> (41 bytes: a 32-byte reference, then Remove(2) by value), no path.
  EXPECT_EQ(to_lower_hex(*encoded), "29" "02" "20" + std::string(64, '1') + "01" "0003" "00000002" "00");
  // The decode must restore the variant each entry held, not just reproduce the bytes, so it
  // checks each alternative with std::get.
  auto decoded = tls_decode_exact<Commit>(*encoded);
  ASSERT_TRUE(decoded.ok());
  ASSERT_EQ(decoded->proposals.size(), 2u);
  EXPECT_TRUE(decoded->proposals[0].is_reference());
  EXPECT_EQ(std::get<ProposalRef>(decoded->proposals[0].value), ProposalRef(32, 0x11));
  ASSERT_FALSE(decoded->proposals[1].is_reference());
  EXPECT_EQ(std::get<Remove>(decoded->proposals[1].proposal()->body).removed, LeafIndex{2});
  EXPECT_FALSE(decoded->path.has_value());
  EXPECT_EQ(*tls_encode(*decoded), *encoded);
}

// GroupSecrets is filled with a joiner secret, a path secret and one PSK so that every field
// round-trips through encode_secret and back.
TEST(GroupSecretsCodec, OptionalPathSecretAndPsks) {
  GroupSecrets secrets;
  secrets.joiner_secret = SecretBytes(32, 0x01);
  secrets.path_secret = PathSecret{SecretBytes(32, 0x02)};
  PreSharedKeyID psk;
  psk.psk_id = {0x42};
  psk.psk_nonce = Bytes(32, 0x03);
  secrets.psks.push_back(psk);

  auto encoded = encode_secret(secrets);
  ASSERT_TRUE(encoded.ok());
  auto decoded = tls_decode_exact<GroupSecrets>(view_of(*encoded));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->joiner_secret, secrets.joiner_secret);
  ASSERT_TRUE(decoded->path_secret.has_value());
  EXPECT_EQ(decoded->path_secret->path_secret, secrets.path_secret->path_secret);
  ASSERT_EQ(decoded->psks.size(), 1u);
  EXPECT_EQ(decoded->psks[0], psk);

  // Without a path secret the presence octet is 0; any other value than 0 or 1 is refused.
  GroupSecrets bare;
  // Encoded, this reads 02abab for the two-byte joiner secret, 00 for an absent path secret and 00
  // for an empty PSK list. Putting 02 in the presence octet makes the decode fail with Invalid.
  bare.joiner_secret = SecretBytes(2, 0xAB);
  auto bare_encoded = encode_secret(bare);
  ASSERT_TRUE(bare_encoded.ok());
  EXPECT_EQ(to_lower_hex(view_of(*bare_encoded)), "02abab" "00" "00");
  EXPECT_EQ(tls_decode_exact<GroupSecrets>(hex_bytes("02abab" "02" "00")).error(), CryptoError::Invalid);
}

// The field values are arbitrary but distinct, so a mix-up between fields would change the signed
// bytes. The signature is left empty for sign_group_info to fill.
GroupInfo sample_group_info() {
  GroupInfo info;
  info.group_context.group_id = {1, 2, 3};
  info.group_context.epoch = 7;
  info.group_context.tree_hash = Bytes(32, 0x10);
  info.group_context.confirmed_transcript_hash = Bytes(32, 0x20);
  info.extensions.push_back(Extension{static_cast<std::uint16_t>(ExtensionType::RatchetTree), {0x00}});
  info.confirmation_tag = Bytes(32, 0x30);
  info.signer = LeafIndex{3};
  return info;
}

TEST(GroupInfoSignature, SignsAndVerifiesTheTbs) {
  auto pair = generate_signature_key_pair();
  ASSERT_TRUE(pair.ok());
  GroupInfo info = sample_group_info();
  // Signing writes the signature into info itself, which is why the length check and the later
  // copies come after this call.
  ASSERT_TRUE(sign_group_info(info, pair->private_key).ok());
  EXPECT_EQ(info.signature.size(), ed25519::kSignatureSize);
  EXPECT_TRUE(verify_group_info(info, pair->public_key).ok());

  // The decoded copy verifies too: the TBS is every field above the signature.
  auto decoded = tls_decode_exact<GroupInfo>(*tls_encode(info));
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(verify_group_info(*decoded, pair->public_key).ok());

  // Any covered field changed, or another key, fails.
  const std::function<void(GroupInfo&)> changes[] = {
      [](GroupInfo& g) { g.group_context.epoch += 1; },
      [](GroupInfo& g) { g.extensions.clear(); },
      [](GroupInfo& g) { g.confirmation_tag[0] ^= 1; },
      [](GroupInfo& g) { g.signer = LeafIndex{4}; },
      [](GroupInfo& g) { g.signature[0] ^= 1; },
  };
  // Each change is applied to a fresh copy of the signed info, so exactly one field differs per
  // attempt. The last change flips a signature byte instead of a covered field.
  for (const auto& change : changes) {
    GroupInfo changed = info;
    change(changed);
    EXPECT_EQ(verify_group_info(changed, pair->public_key).error(), CryptoError::Invalid);
  }
  // A second key pair checks that an untouched GroupInfo still fails under a key that did not sign
  // it.
  auto other = generate_signature_key_pair();
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(verify_group_info(info, other->public_key).error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls
