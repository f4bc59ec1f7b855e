// LeafNode: codec of the three sources, LeafNodeTBS signing with and without
// the group binding, and each rule of the one-leaf validation.
#include <gtest/gtest.h>

#include <functional>

#include "mls/tree/leaf_node_rules.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls {
namespace {

using testing::hex;
using testing::kNow;
using testing::make_member;

// The group id is three bytes, so the TBS tail below is 03 followed by 010203.
const Bytes kGroup = {1, 2, 3};

TEST(LeafNodeCodec, RoundTripsEachSourceAndRefusesUnknownOnes) {
  testing::TestMember member = make_member("alice");
  // The lifetime is on the wire only for key_package leaves.
  LeafNode update = member.leaf;
  update.source = LeafNodeSource::Update;
  // The update leaf carries no lifetime on the wire, so it is reset here. Otherwise the decoded
  // leaf would not compare equal.
  update.lifetime = Lifetime{};
  LeafNode commit = update;
  commit.source = LeafNodeSource::Commit;
  // A 32-byte parent_hash and a non-empty extension list give the commit leaf's extra fields a
  // real round trip.
  commit.parent_hash = Bytes(32, 0xab);
  commit.extensions = {Extension{0x0a0a, {1, 2}}};
  for (const LeafNode& leaf : {member.leaf, update, commit}) {
    auto encoded = tls_encode(leaf);
    ASSERT_TRUE(encoded.ok());
    auto decoded = tls_decode_exact<LeafNode>(*encoded);
    ASSERT_TRUE(decoded.ok()) << static_cast<int>(leaf.source);
    EXPECT_EQ(*decoded, leaf);
    // Every truncation fails cleanly, and so does one extra byte.
    for (std::size_t size = 0; size < encoded->size(); ++size) {
      EXPECT_FALSE(tls_decode_exact<LeafNode>(ByteView(encoded->data(), size)).ok()) << size;
    }
    Bytes longer = *encoded;
    longer.push_back(0);
    EXPECT_FALSE(tls_decode_exact<LeafNode>(longer).ok());
  }

  // The source octet follows encryption key, signature key, credential and
  // capabilities; values outside key_package..commit have no arm.
  auto encoded = tls_encode(update);
  ASSERT_TRUE(encoded.ok());
  auto capabilities = tls_encode(update.capabilities);
  auto credential = tls_encode(update.credential);
  ASSERT_TRUE(capabilities.ok() && credential.ok());
  // The two keys each take a one-byte length plus 32 bytes: 2 * 33 = 66. The separately encoded
  // credential and capabilities follow, so their lengths are counted exactly.
  const std::size_t source_at = 2 * (1 + 32) + credential->size() + capabilities->size();
  // Octet 2 is the update source. This proves the offset is right before the octet is tampered
  // with.
  ASSERT_EQ((*encoded)[source_at], 2);
  // 0 is below key_package, 4 is above commit, and 255 is the largest octet value.
  for (std::uint8_t bad : {0, 4, 255}) {
    Bytes changed = *encoded;
    changed[source_at] = bad;
    EXPECT_FALSE(tls_decode_exact<LeafNode>(changed).ok()) << int(bad);
  }
}

TEST(LeafNodeCodec, DefaultCapabilitiesListOnlyWhatIsNotDefault) {
  const Capabilities capabilities = default_capabilities();
  EXPECT_EQ(capabilities.versions, std::vector<std::uint16_t>{kProtocolVersionMls10});
  EXPECT_EQ(capabilities.cipher_suites, std::vector<std::uint16_t>{kCipherSuite});
  EXPECT_EQ(capabilities.credentials, std::vector<std::uint16_t>{1});
  EXPECT_TRUE(capabilities.extensions.empty());
  EXPECT_TRUE(capabilities.proposals.empty());
  auto encoded = tls_encode(capabilities);
  ASSERT_TRUE(encoded.ok());
  // The bytes read as versions (length 02, value 0001), cipher suites (02, 0001), empty extensions
  // (00), empty proposals (00) and credentials (02, 0001).
  EXPECT_EQ(hex(*encoded), "020001020001000002" "0001");
}

TEST(LeafNodeSignature, BindsGroupAndIndexForUpdateAndCommit) {
  testing::TestMember member = make_member("alice");
  const LeafNodeBinding binding{kGroup, LeafIndex{3}};
  // A key_package leaf signs no group context; a binding given is ignored.
  EXPECT_TRUE(verify_leaf_node_signature(member.leaf, std::nullopt));
  EXPECT_TRUE(verify_leaf_node_signature(member.leaf, binding));

  for (LeafNodeSource source : {LeafNodeSource::Update, LeafNodeSource::Commit}) {
    LeafNode leaf = member.leaf;
    leaf.source = source;
    // Without a binding there is nothing to sign.
    EXPECT_FALSE(sign_leaf_node(leaf, member.signature.private_key, std::nullopt).ok());
    ASSERT_TRUE(sign_leaf_node(leaf, member.signature.private_key, binding).ok());
    EXPECT_TRUE(verify_leaf_node_signature(leaf, binding));
    // The signature holds only under the exact binding it was made with. No binding, another leaf
    // index or another group id all fail.
    EXPECT_FALSE(verify_leaf_node_signature(leaf, std::nullopt));
    EXPECT_FALSE(verify_leaf_node_signature(leaf, LeafNodeBinding{kGroup, LeafIndex{4}}));
    EXPECT_FALSE(verify_leaf_node_signature(leaf, LeafNodeBinding{Bytes{1, 2}, LeafIndex{3}}));
  }

  // LeafNodeTBS of an update leaf ends with group_id<V> and the uint32 index.
  LeafNode leaf = member.leaf;
  leaf.source = LeafNodeSource::Update;
  auto tbs = leaf_node_tbs(leaf, binding);
  ASSERT_TRUE(tbs.ok());
  // The last 16 hex digits are 8 bytes: length 03, group id 010203, then index 3 as the uint32
  // 00000003.
  EXPECT_EQ(hex(*tbs).substr(hex(*tbs).size() - 16), "0301020300000003");
}

// Each case changes a fresh copy of alice's leaf and a context whose now is kNow. It expects the
// exact fault from check_leaf_node, and validate_leaf_node must fail with Invalid exactly when
// that fault is not None.
TEST(LeafNodeValidation, EachRuleHasItsFault) {
  const testing::TestMember member = make_member("alice");
  const SecretBytes& key = member.signature.private_key;
  // Many changes alter signed fields, so resigning keeps the Signature rule from firing before the
  // rule under test. No binding is passed because alice's leaf has the key_package source.
  auto resign = [&](LeafNode& leaf) { ASSERT_TRUE(sign_leaf_node(leaf, key, std::nullopt).ok()); };
  // The three lists given to required are extensions, proposals and credentials, in that order, as
  // the case names show.
  auto required = [](RequiredCapabilities value) {
    auto data = tls_encode(value);
    EXPECT_TRUE(data.ok());
    return Extension{static_cast<std::uint16_t>(ExtensionType::RequiredCapabilities), *data};
  };

  struct Case {
    const char* name;
    std::function<void(LeafNode&, LeafNodeContext&)> change;
    LeafNodeFault fault;
  };
  const Case cases[] = {
      {"valid", [](LeafNode&, LeafNodeContext&) {}, LeafNodeFault::None},
      {"short encryption key",
       [&](LeafNode& leaf, LeafNodeContext&) {
         // The encryption key drops to 31 bytes.
         leaf.encryption_key.pop_back();
         resign(leaf);
       },
       LeafNodeFault::KeySize},
      {"credential type not in capabilities",
       [&](LeafNode& leaf, LeafNodeContext&) {
         // Type 2 is not in the default credential list {1}.
         leaf.credential.credential_type = 2;
         resign(leaf);
       },
       LeafNodeFault::CredentialNotInCapabilities},
      {"x509 credential listed is fine",
       [&](LeafNode& leaf, LeafNodeContext&) {
         leaf.credential.credential_type = 2;
         // Listing type 2 in the leaf's own capabilities makes the same credential acceptable.
         leaf.capabilities.credentials = {1, 2};
         resign(leaf);
       },
       LeafNodeFault::None},
      {"signature broken", [](LeafNode& leaf, LeafNodeContext&) { leaf.signature[0] ^= 1; }, LeafNodeFault::Signature},
      {"signed by another key",
       [&](LeafNode& leaf, LeafNodeContext&) {
         // Eve's key signs, but the leaf still names alice's signature key, so verification fails.
         ASSERT_TRUE(sign_leaf_node(leaf, make_member("eve").signature.private_key, std::nullopt).ok());
       },
       LeafNodeFault::Signature},
      {"group version unsupported", [](LeafNode&, LeafNodeContext& context) { context.version = 2; },
       LeafNodeFault::GroupParameters},
      {"group suite unsupported", [](LeafNode&, LeafNodeContext& context) { context.cipher_suite = 3; },
       LeafNodeFault::GroupParameters},
      {"required extension missing",
       [&](LeafNode&, LeafNodeContext& context) { context.group_extensions = {required({{0x0a0a}, {}, {}})}; },
       LeafNodeFault::RequiredCapabilities},
      {"required proposal missing",
       [&](LeafNode&, LeafNodeContext& context) { context.group_extensions = {required({{}, {0x0b0b}, {}})}; },
       LeafNodeFault::RequiredCapabilities},
      {"required credential missing",
       [&](LeafNode&, LeafNodeContext& context) { context.group_extensions = {required({{}, {}, {2}})}; },
       LeafNodeFault::RequiredCapabilities},
      {"required defaults need no listing",
       [&](LeafNode&, LeafNodeContext& context) { context.group_extensions = {required({{2, 5}, {1, 7}, {1}})}; },
       LeafNodeFault::None},
      {"required and listed",
       [&](LeafNode& leaf, LeafNodeContext& context) {
         // The leaf lists exactly what the group requires, and is re-signed because capabilities
         // are signed. In the "defaults" case before this, values such as extension 2 and proposal
         // 1 pass without being listed.
         leaf.capabilities.extensions = {0x0a0a};
         leaf.capabilities.proposals = {0x0b0b};
         resign(leaf);
         context.group_extensions = {required({{0x0a0a}, {0x0b0b}, {}})};
       },
       LeafNodeFault::None},
      {"unreadable required capabilities",
       [&](LeafNode&, LeafNodeContext& context) {
         // A payload of the single byte 1 cannot be decoded as RequiredCapabilities. The fault
         // reported is RequiredCapabilities, not a decoding error.
         context.group_extensions = {Extension{static_cast<std::uint16_t>(ExtensionType::RequiredCapabilities), {1}}};
       },
       LeafNodeFault::RequiredCapabilities},
      {"non-default group extension unsupported",
       [](LeafNode&, LeafNodeContext& context) { context.group_extensions = {Extension{0x0c0c, {}}}; },
       LeafNodeFault::RequiredCapabilities},
      {"default group extension needs no listing",
       [](LeafNode&, LeafNodeContext& context) { context.group_extensions = {Extension{5, {0}}}; },
       LeafNodeFault::None},
      {"not yet valid", [](LeafNode&, LeafNodeContext& context) { context.now = kNow - 11; }, LeafNodeFault::Lifetime},
      {"first valid second", [](LeafNode&, LeafNodeContext& context) { context.now = kNow - 10; },
       LeafNodeFault::None},
      {"last valid second", [](LeafNode&, LeafNodeContext& context) { context.now = kNow + 10; },
       LeafNodeFault::None},
      {"expired", [](LeafNode&, LeafNodeContext& context) { context.now = kNow + 11; }, LeafNodeFault::Lifetime},
      {"expired but no time given", [](LeafNode&, LeafNodeContext& context) { context.now.reset(); },
       LeafNodeFault::None},
      {"extension twice",
       [&](LeafNode& leaf, LeafNodeContext&) {
         // The same extension type 1 appears twice.
         leaf.extensions = {Extension{1, {}}, Extension{1, {}}};
         resign(leaf);
       },
       LeafNodeFault::DuplicateExtension},
      {"extension not in capabilities",
       [&](LeafNode& leaf, LeafNodeContext&) {
         // 0x0d0d is carried but not listed in capabilities; the "listed extension" case below
         // passes once it is listed.
         leaf.extensions = {Extension{0x0d0d, {}}};
         resign(leaf);
       },
       LeafNodeFault::ExtensionNotInCapabilities},
      {"application_id needs no listing",
       [&](LeafNode& leaf, LeafNodeContext&) {
         // ApplicationId is accepted even though the leaf's capabilities do not list it.
         leaf.extensions = {Extension{static_cast<std::uint16_t>(ExtensionType::ApplicationId), {7}}};
         resign(leaf);
       },
       LeafNodeFault::None},
      {"listed extension",
       [&](LeafNode& leaf, LeafNodeContext&) {
         leaf.extensions = {Extension{0x0d0d, {}}};
         leaf.capabilities.extensions = {0x0d0d};
         resign(leaf);
       },
       LeafNodeFault::None},
      {"key package leaf where a commit leaf is expected",
       [](LeafNode&, LeafNodeContext& context) { context.expected_source = LeafNodeSource::Commit; },
       LeafNodeFault::Source},
  };
  for (const auto& c : cases) {
    LeafNode leaf = member.leaf;
    LeafNodeContext context;
    // The lifetime cases show the fixture leaf is valid from kNow - 10 to kNow + 10, with both
    // ends included. kNow - 11 and kNow + 11 fail, and with no now the lifetime is not checked.
    context.now = kNow;
    c.change(leaf, context);
    EXPECT_EQ(check_leaf_node(leaf, context), c.fault) << c.name;
    const Status status = validate_leaf_node(leaf, context);
    // Any fault other than None must make validate_leaf_node fail.
    EXPECT_EQ(status.ok(), c.fault == LeafNodeFault::None) << c.name;
    if (!status.ok()) {
      EXPECT_EQ(status.error(), CryptoError::Invalid) << c.name;
    }
  }
}

TEST(LeafNodeValidation, CommitLeafIsCheckedWithItsBinding) {
  testing::TestMember member = make_member("alice");
  LeafNode leaf = member.leaf;
  leaf.source = LeafNodeSource::Commit;
  leaf.parent_hash = Bytes(32, 1);
  const LeafNodeBinding binding{kGroup, LeafIndex{2}};
  // The signature covers kGroup and leaf index 2, so only that binding verifies it.
  ASSERT_TRUE(sign_leaf_node(leaf, member.signature.private_key, binding).ok());
  LeafNodeContext context;
  context.expected_source = LeafNodeSource::Commit;
  context.binding = binding;
  // A now of 0 would be outside a key_package leaf's lifetime. Passing here shows the lifetime is
  // skipped for a commit leaf.
  context.now = 0;  // a commit leaf has no lifetime to check
  EXPECT_EQ(check_leaf_node(leaf, context), LeafNodeFault::None);
  // A different index in the binding changes the signed content and yields a Signature fault.
  context.binding = LeafNodeBinding{kGroup, LeafIndex{1}};
  EXPECT_EQ(check_leaf_node(leaf, context), LeafNodeFault::Signature);
  context.binding.reset();
  // With no binding at all, a commit leaf cannot be verified, so this also reports a Signature
  // fault.
  EXPECT_EQ(check_leaf_node(leaf, context), LeafNodeFault::Signature);
}

}  // namespace
}  // namespace vesk_crypto::mls
