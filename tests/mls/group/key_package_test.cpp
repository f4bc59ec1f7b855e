// KeyPackage: creation with the default lifetime and fresh keys, each rule of
// the validation with its fault, KeyPackageRef, and the key packages of the
// welcome.json vectors (signature and reference known answers).
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "hpke/hpke.h"
#include "mls/group/key_package_rules.h"
#include "support/vectors.h"
#include "mls/tree_fixtures.h"

namespace vesk_crypto::mls {
namespace {

using testing::hex;
using testing::kNow;
using testing::suite_one_entries;
using vesk_test::Json;
using vesk_test::TrackedVector;

// A signer for the tests: a fresh signature pair and fixed identity bytes that become the
// credential content.
struct Device {
  SignatureKeyPair signature;
  Bytes identity = to_bytes(as_bytes("vesk/mls/v1/install/account/device"));
};

// If key generation fails, the failure is recorded and the device keeps a default-constructed
// pair.
Device make_device() {
  Device device;
  auto pair = generate_signature_key_pair();
  EXPECT_TRUE(pair.ok());
  if (pair.ok()) device.signature = std::move(pair).value();
  return device;
}

TEST(KeyPackageCreation, SignedPackageWithDefaultsAndFreshKeys) {
  const Device device = make_device();
  auto first = create_key_package(device.identity, device.signature.private_key, device.signature.public_key, kNow);
  // Two packages from the same device at the same time, for the freshness checks below.
  auto second = create_key_package(device.identity, device.signature.private_key, device.signature.public_key, kNow);
  ASSERT_TRUE(first.ok() && second.ok());

  const KeyPackage& package = first->key_package;
  EXPECT_EQ(package.version, kProtocolVersionMls10);
  EXPECT_EQ(package.cipher_suite, kCipherSuite);
  EXPECT_TRUE(package.extensions.empty());
  EXPECT_EQ(package.leaf_node.source, LeafNodeSource::KeyPackage);
  EXPECT_EQ(package.leaf_node.credential.credential_type, 1);
  EXPECT_EQ(package.leaf_node.credential.content, device.identity);
  EXPECT_EQ(package.leaf_node.signature_key, device.signature.public_key);
  EXPECT_EQ(package.leaf_node.capabilities, default_capabilities());
  EXPECT_TRUE(package.leaf_node.extensions.empty());
  EXPECT_EQ(package.leaf_node.lifetime.not_before, kNow - 3'600);
  EXPECT_EQ(package.leaf_node.lifetime.not_after, kNow + 7'257'600);
  // The new package passes every validation rule at the time it was created.
  EXPECT_TRUE(check_key_package(package, kNow).ok());

  // The encoding is the package, and the returned private keys match it.
  auto decoded = tls_decode_exact<KeyPackage>(first->encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, package);
  // The returned private keys are checked against the package by deriving their public halves.
  auto init_public = hpke::public_key_of(first->secrets.init_private_key);
  auto leaf_public = hpke::public_key_of(first->secrets.encryption_private_key);
  ASSERT_TRUE(init_public.ok() && leaf_public.ok());
  EXPECT_EQ(*init_public, package.init_key);
  EXPECT_EQ(*leaf_public, package.leaf_node.encryption_key);

  // Two packages: fresh keys, same credential and signature key.
  EXPECT_NE(second->key_package.init_key, package.init_key);
  EXPECT_NE(second->key_package.leaf_node.encryption_key, package.leaf_node.encryption_key);
  EXPECT_EQ(second->key_package.leaf_node.credential, package.leaf_node.credential);
  EXPECT_EQ(second->key_package.leaf_node.signature_key, package.leaf_node.signature_key);
  // The encodings differ because their keys differ, even though credential, signature key and time
  // are the same.
  EXPECT_NE(first->encoded, second->encoded);

  // KeyPackageRef = RefHash("MLS 1.0 KeyPackage Reference", encoding).
  auto ref = key_package_ref(package);
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(hex(*ref), hex(make_key_package_ref(first->encoded)));
  // The reference is a 32-byte hash of the package's encoding.
  EXPECT_EQ(ref->size(), 32u);
}

// Lifetime is 3,600 seconds back and 7,257,600 seconds forward, clamped at both ends. At 0,
// not_before would fall below zero, so it becomes 0. At 3,600 it lands exactly on 0. At max,
// not_after would overflow, so it becomes max and not_before becomes max - 3,600.
TEST(KeyPackageCreation, LifetimeClampsAtTheEndsOfTheClock) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(default_lifetime(0), (Lifetime{0, 7'257'600}));
  EXPECT_EQ(default_lifetime(3'600), (Lifetime{0, 3'600 + 7'257'600}));
  EXPECT_EQ(default_lifetime(max), (Lifetime{max - 3'600, max}));
}

// Each case starts from a copy of one valid package and the time kNow, applies one change, and
// expects exactly one KeyPackageFault and LeafNodeFault pair.
TEST(KeyPackageValidation, EachRuleHasItsFault) {
  const Device device = make_device();
  auto created = create_key_package(device.identity, device.signature.private_key, device.signature.public_key, kNow);
  ASSERT_TRUE(created.ok());
  const SecretBytes& key = device.signature.private_key;
  // Re-signs the package over its TBS encoding after a change, so the changed rule is the one that
  // fails rather than the signature.
  auto resign = [&](KeyPackage& package) {
    auto tbs = key_package_tbs(package);
    ASSERT_TRUE(tbs.ok());
    auto signature = sign_with_label(key, "KeyPackageTBS", *tbs);
    ASSERT_TRUE(signature.ok());
    package.signature = *signature;
  };
  // The leaf signature sits inside the package's signed content, so the leaf is re-signed first,
  // with no group binding, and then the package.
  auto resign_leaf = [&](KeyPackage& package) {
    ASSERT_TRUE(sign_leaf_node(package.leaf_node, key, std::nullopt).ok());
    resign(package);
  };

  struct Case {
    const char* name;
    std::function<void(KeyPackage&, std::uint64_t&)> change;
    KeyPackageFault fault;
    // None for the cases whose fault is not in the leaf node.
    LeafNodeFault leaf_fault = LeafNodeFault::None;
  };
  const Case cases[] = {
      {"valid", [](KeyPackage&, std::uint64_t&) {}, KeyPackageFault::None},
      {"version",
       [&](KeyPackage& package, std::uint64_t&) {
         package.version = 2;
         // A valid signature over version 2, so only the version rule can fail.
         resign(package);
       },
       KeyPackageFault::Version},
      {"leaf source update",
       [&](KeyPackage& package, std::uint64_t&) {
         package.leaf_node.source = LeafNodeSource::Update;
         // The leaf is re-signed with a group binding, as for an Update, and the package check
         // reports the leaf signature as its fault.
         ASSERT_TRUE(sign_leaf_node(package.leaf_node, key, LeafNodeBinding{{}, LeafIndex{0}}).ok());
         resign(package);
       },
       KeyPackageFault::LeafNode, LeafNodeFault::Signature},
      {"leaf signature", [](KeyPackage& package, std::uint64_t&) { package.leaf_node.signature[1] ^= 1; },
       KeyPackageFault::LeafNode, LeafNodeFault::Signature},
      {"before the lifetime", [](KeyPackage&, std::uint64_t& now) { now = kNow - 3'601; }, KeyPackageFault::LeafNode,
       LeafNodeFault::Lifetime},
      {"first second of the lifetime", [](KeyPackage&, std::uint64_t& now) { now = kNow - 3'600; },
       KeyPackageFault::None},
      {"last second of the lifetime", [](KeyPackage&, std::uint64_t& now) { now = kNow + 7'257'600; },
       KeyPackageFault::None},
      {"after the lifetime", [](KeyPackage&, std::uint64_t& now) { now = kNow + 7'257'601; },
       KeyPackageFault::LeafNode, LeafNodeFault::Lifetime},
      {"credential type not in capabilities",
       [&](KeyPackage& package, std::uint64_t&) {
         package.leaf_node.credential.credential_type = 2;
         // The leaf is re-signed, so only the capability check can object to credential type 2.
         resign_leaf(package);
       },
       KeyPackageFault::LeafNode, LeafNodeFault::CredentialNotInCapabilities},
      {"package extension twice",
       [&](KeyPackage& package, std::uint64_t&) {
         package.extensions = {Extension{1, {}}, Extension{1, {}}};
         // The same extension type twice is refused even though the package is re-signed.
         resign(package);
       },
       KeyPackageFault::DuplicateExtension},
      {"package extension not in capabilities",
       [&](KeyPackage& package, std::uint64_t&) {
         package.extensions = {Extension{0x0a0a, {}}};
         // The leaf's capabilities do not list this extension type, so the package may not carry
         // it.
         resign(package);
       },
       KeyPackageFault::ExtensionNotInCapabilities},
      {"package signature", [](KeyPackage& package, std::uint64_t&) { package.signature[0] ^= 1; },
       KeyPackageFault::Signature},
      {"init key changed after signing", [](KeyPackage& package, std::uint64_t&) { package.init_key[0] ^= 1; },
       KeyPackageFault::Signature},
      {"init key size",
       [&](KeyPackage& package, std::uint64_t&) {
         package.init_key.push_back(0);
         // One extra byte makes the init key the wrong size.
         resign(package);
       },
       KeyPackageFault::InitKeySize},
      {"init key equals encryption key",
       [&](KeyPackage& package, std::uint64_t&) {
         package.init_key = package.leaf_node.encryption_key;
         // The init key and the leaf encryption key must differ.
         resign(package);
       },
       KeyPackageFault::InitKeyEqualsEncryptionKey},
      {"another suite, otherwise valid",
       [&](KeyPackage& package, std::uint64_t&) {
         package.cipher_suite = 3;
         package.leaf_node.capabilities.cipher_suites = {1, 3};
         resign_leaf(package);
       },
       KeyPackageFault::CipherSuite},
      {"another suite its leaf does not support",
       [&](KeyPackage& package, std::uint64_t&) {
         package.cipher_suite = 3;
         // The leaf does not list suite 3, so the leaf check fails first with GroupParameters, and
         // CipherSuite is not reported.
         resign(package);
       },
       KeyPackageFault::LeafNode, LeafNodeFault::GroupParameters},
  };
  for (const auto& c : cases) {
    // A fresh copy and clock for each case, so no change carries into the next case.
    KeyPackage package = created->key_package;
    std::uint64_t now = kNow;
    c.change(package, now);
    const KeyPackageCheck check = check_key_package(package, now);
    EXPECT_EQ(check.fault, c.fault) << c.name;
    EXPECT_EQ(check.leaf_fault, c.leaf_fault) << c.name;
  }
  // Inside a group, the leaf must support the group's extensions.
  const std::vector<Extension> group_extensions = {Extension{0x0a0a, {}}};
  // With the group's extensions passed in, a leaf that lacks support for one of them fails with
  // RequiredCapabilities.
  const KeyPackageCheck in_group = check_key_package(created->key_package, kNow, group_extensions);
  EXPECT_EQ(in_group.fault, KeyPackageFault::LeafNode);
  EXPECT_EQ(in_group.leaf_fault, LeafNodeFault::RequiredCapabilities);
}

TEST(KeyPackageCodec, TruncationsAndTrailingBytesFail) {
  const Device device = make_device();
  auto created = create_key_package(device.identity, device.signature.private_key, device.signature.public_key, kNow);
  ASSERT_TRUE(created.ok());
  const Bytes& encoded = created->encoded;
  // Every strict prefix of a valid encoding, including the empty one, must be refused, and so must
  // the full encoding with one byte added.
  for (std::size_t size = 0; size < encoded.size(); ++size) {
    EXPECT_FALSE(tls_decode_exact<KeyPackage>(ByteView(encoded.data(), size)).ok()) << size;
  }
  Bytes longer = encoded;
  longer.push_back(0);
  EXPECT_FALSE(tls_decode_exact<KeyPackage>(longer).ok());
}

// The key package of welcome.json is another implementation's: it decodes,
// re-encodes to the same bytes, passes validation within its lifetime, and
// its reference is the one the Welcome names.
TEST(KeyPackageVectors, WelcomeKeyPackageVerifiesAndMatchesTheWelcomeReference) {
  // Parsed once and kept, like the other vector loaders.
  static const Json all = vesk_test::load_json("mls/welcome.json");
  for (const Json* entry : suite_one_entries(all)) {
    TrackedVector v(*entry, "welcome");
    EXPECT_EQ(v.number("cipher_suite"), kCipherSuite);
    const Bytes message = v.bytes("key_package");
    // MLSMessage: version, wire_format = mls_key_package (5), KeyPackage.
    TlsReader reader(message);
    std::uint16_t version = 0;
    std::uint16_t wire_format = 0;
    // The MLSMessage header is read by hand, so that the KeyPackage bytes alone can be decoded.
    ASSERT_TRUE(reader.read_u16(version) && reader.read_u16(wire_format));
    EXPECT_EQ(version, kProtocolVersionMls10);
    EXPECT_EQ(wire_format, static_cast<std::uint16_t>(WireFormat::KeyPackage));
    ByteView rest;
    // Everything after the header is the KeyPackage.
    ASSERT_TRUE(reader.read_raw(reader.remaining(), rest));
    auto package = tls_decode_exact<KeyPackage>(rest);
    ASSERT_TRUE(package.ok());
    auto again = tls_encode(*package);
    ASSERT_TRUE(again.ok());
    // Re-encoding must reproduce the bytes exactly, because the reference is a hash of the
    // encoding.
    EXPECT_EQ(hex(*again), hex(rest));
    const Lifetime lifetime = package->leaf_node.lifetime;
    EXPECT_TRUE(check_key_package(*package, lifetime.not_before).ok());
    // Skipped when not_after is the largest value, where adding 1 would wrap.
    if (lifetime.not_after < std::numeric_limits<std::uint64_t>::max()) {
      EXPECT_EQ(check_key_package(*package, lifetime.not_after + 1).leaf_fault, LeafNodeFault::Lifetime);
    }

    // Welcome: cipher_suite, secrets<V> of { KeyPackageRef new_member<V>; ... }.
    const Bytes welcome = v.bytes("welcome");
    TlsReader welcome_reader(welcome);
    std::uint16_t suite = 0;
    // Starts empty; read_vector fills it with the secrets vector, and only the first entry's
    // new_member is read.
    TlsReader secrets(ByteView{});
    ByteView new_member;
    ASSERT_TRUE(welcome_reader.read_u16(version) && welcome_reader.read_u16(wire_format) &&
                welcome_reader.read_u16(suite) && welcome_reader.read_vector(secrets) &&
                secrets.read_opaque(new_member));
    EXPECT_EQ(wire_format, static_cast<std::uint16_t>(WireFormat::Welcome));
    auto ref = key_package_ref(*package);
    ASSERT_TRUE(ref.ok());
    // Our reference for the package must equal the one the Welcome names for its new member.
    EXPECT_EQ(hex(*ref), hex(new_member));
    // The private keys and the signer are another test's concern (joining).
    v.ignore("init_priv");
    v.ignore("signer_pub");
    v.expect_all_read();
  }
}

}  // namespace
}  // namespace vesk_crypto::mls
