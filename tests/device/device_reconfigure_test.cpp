// Preparing membership changes from pinned key packages, and accepting or
// discarding them.
#include <gtest/gtest.h>

#include "device/device_clock.h"
#include "device_fixtures.h"
#include "mls/group/key_package_rules.h"
#include "mls/wire/mls_message.h"

namespace vesk_device_test {
namespace {

// A well-formed, correctly signed key package of `device` for another cipher
// suite (0x0003, whose signatures are Ed25519 too), which its leaf lists.
PinnedPackage other_suite_package(Device& device) {
  // The package is created normally, then moved to suite 0x0003, which is also added to the leaf's
  // capabilities. The leaf and then the package are re-signed, so the cipher suite is the only
  // fault.
  const IdentityPin pin = device.identity();
  auto created = mls::create_key_package(pin.credential, device.signer().private_key, pin.signing_key, device_now());
  mls::KeyPackage package = value_or_throw(std::move(created), "create_key_package").key_package;
  package.cipher_suite = 0x0003;
  package.leaf_node.capabilities.cipher_suites.push_back(0x0003);
  ok_or_throw(mls::sign_leaf_node(package.leaf_node, device.signer().private_key, std::nullopt), "sign leaf");
  // The to-be-signed bytes include the leaf node, so the leaf must be re-signed before they are
  // taken.
  const Bytes tbs = value_or_throw(mls::key_package_tbs(package), "tbs");
  package.signature = value_or_throw(mls::sign_with_label(device.signer().private_key, "KeyPackageTBS", tbs), "sign");
  // Confirms that check_key_package objects to the cipher suite and nothing else.
  EXPECT_EQ(mls::check_key_package(package, device_now()).fault, mls::KeyPackageFault::CipherSuite);
  return PinnedPackage{value_or_throw(mls::tls_encode(package), "encode"), pin.credential, pin.signing_key};
}

struct Members {
  Device alice = make_device("alice");
  Device bob = make_device("bob");
  Device carol = make_device("carol");
};

// Alice does not hold this group. Valid packages, or none at all, reach the lookup and give
// "Unavailable", so every package is judged first. Malformed, oversized or badly signed packages
// give "Invalid", while a pin mismatch or a foreign suite gives "Unverified".
TEST(DeviceReconfigure, PackagesAreJudgedBeforeTheGroupLookup) {
  Members s;
  const Bytes not_held = bytes_of("not held");
  const PinnedPackage good = package_of(s.bob);
  PinnedPackage trailing = package_of(s.carol);
  trailing.key_package.push_back(0);
  PinnedPackage oversized = package_of(s.carol);
  oversized.key_package.resize(Device::kMaxMlsMessage + 1, 0);
  PinnedPackage bad_signature = package_of(s.carol);
  // The signature is the last field of a key package, so flipping the last byte breaks it.
  bad_signature.key_package.back() ^= 1;
  PinnedPackage wrong_credential = package_of(s.carol);
  // The package bytes stay intact; only the pin naming it is wrong.
  wrong_credential.credential = bytes_of("carol2");
  PinnedPackage wrong_signing_key = package_of(s.carol);
  wrong_signing_key.signing_key = s.bob.identity().signing_key;
  PinnedPackage truncated = package_of(s.carol);
  truncated.key_package.pop_back();

  struct Case {
    const char* name;
    std::vector<PinnedPackage> adds;
    const char* expected;
  };
  const Case cases[] = {
      {"another cipher suite", {good, other_suite_package(s.carol)}, "Unverified"},
      {"valid packages only", {good}, "Unavailable"},
      {"no packages", {}, "Unavailable"},
      {"trailing bytes", {good, trailing}, "Invalid"},
      {"truncated", {truncated}, "Invalid"},
      {"over 2 MiB", {oversized}, "Invalid"},
      {"bad signature", {bad_signature}, "Invalid"},
      {"another credential", {wrong_credential}, "Unverified"},
      {"another signing key", {wrong_signing_key}, "Unverified"},
      // The first failing package decides.
      {"invalid before unverified", {bad_signature, wrong_credential}, "Invalid"},
      {"unverified before invalid", {wrong_credential, bad_signature}, "Unverified"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(s.alice.reconfigure(not_held, c.adds, {})), c.expected) << c.name;
}

// Removing Bob, who is no member, or naming Alice with Bob's key, gives "Unverified". Removing
// herself gives "Invalid". No refusal moves the epoch.
TEST(DeviceReconfigure, RefusalsForAHeldGroup) {
  Members s;
  ASSERT_TRUE(s.alice.create_group(kGroup).ok());
  EXPECT_EQ(outcome(s.alice.reconfigure(kGroup, std::vector{other_suite_package(s.bob)}, {})), "Unverified");
  // A removal must name a current member by both credential and signing key.
  MemberPair alice_other_key{bytes_of("alice"), s.bob.identity().signing_key};
  EXPECT_EQ(outcome(s.alice.reconfigure(kGroup, {}, pairs_of({&s.bob}))), "Unverified");
  EXPECT_EQ(outcome(s.alice.reconfigure(kGroup, {}, std::vector{alice_other_key})), "Unverified");
  // The MLS rules: a device cannot remove itself by commit.
  EXPECT_EQ(outcome(s.alice.reconfigure(kGroup, {}, pairs_of({&s.alice}))), "Invalid");
  EXPECT_EQ(*s.alice.epoch(kGroup), 0u);
}

TEST(DeviceReconfigure, ExpiredPackagesAreInvalid) {
  Members s;
  ASSERT_TRUE(s.alice.create_group(kGroup).ok());
  const PinnedPackage package = package_of(s.bob);
  // Ten seconds past the twelve-week span already puts the time past the package's not_after.
  const std::uint64_t later = device_now() + mls::kLifetimeSpanSeconds + 10;
  ScopedDeviceClock clock(later);
  EXPECT_EQ(outcome(s.alice.reconfigure(kGroup, std::vector{package}, {})), "Invalid");
}

// Until accept_commit, the epoch and roster stay as they were, and any further change is refused.
// The commit goes out as a PrivateMessage, and adding members also yields a Welcome.
TEST(DeviceReconfigure, EpochAndRosterChangeOnlyOnAccept) {
  Members s;
  ASSERT_TRUE(s.alice.create_group(kGroup).ok());
  auto added = s.alice.reconfigure(kGroup, std::vector{package_of(s.bob), package_of(s.carol)}, {});
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(added->welcome.has_value());
  auto commit = mls::decode_mls_message(added->commit);
  ASSERT_TRUE(commit.ok());
  EXPECT_EQ(commit->wire_format(), mls::WireFormat::PrivateMessage);
  EXPECT_EQ(mls::decode_mls_message(*added->welcome)->wire_format(), mls::WireFormat::Welcome);
  EXPECT_EQ(*s.alice.epoch(kGroup), 0u);
  EXPECT_EQ(*s.alice.roster(kGroup), pairs_of({&s.alice}));
  // A second change while one is pending is refused by the MLS layer.
  EXPECT_EQ(outcome(s.alice.reconfigure(kGroup, {}, {})), "Invalid");

  ASSERT_TRUE(s.alice.accept_commit(kGroup).ok());
  EXPECT_EQ(*s.alice.epoch(kGroup), 1u);
  EXPECT_EQ(*s.alice.roster(kGroup), pairs_of({&s.alice, &s.bob, &s.carol}));

  // Removals only: no Welcome; the removed member is gone after accept.
  auto removed = s.alice.reconfigure(kGroup, {}, pairs_of({&s.bob}));
  ASSERT_TRUE(removed.ok());
  // A commit with removals only invites nobody, so it has no Welcome.
  EXPECT_FALSE(removed->welcome.has_value());
  EXPECT_EQ(*s.alice.epoch(kGroup), 1u);
  ASSERT_TRUE(s.alice.accept_commit(kGroup).ok());
  EXPECT_EQ(*s.alice.epoch(kGroup), 2u);
  EXPECT_EQ(*s.alice.roster(kGroup), pairs_of({&s.alice, &s.carol}));
}

// Discarding drops the pending commit without moving the epoch or roster. A later accept then
// merges nothing, and a new change can be prepared.
TEST(DeviceReconfigure, DiscardKeepsTheEpochAndAllowsANewChange) {
  Members s;
  add_members(s.alice, kGroup, {&s.bob}, true);
  const auto before = storage_of(s.alice);
  ASSERT_TRUE(s.alice.reconfigure(kGroup, std::vector{package_of(s.carol)}, pairs_of({&s.bob})).ok());
  ASSERT_TRUE(s.alice.discard_commit(kGroup).ok());
  EXPECT_EQ(*s.alice.epoch(kGroup), 1u);
  EXPECT_EQ(*s.alice.roster(kGroup), pairs_of({&s.alice, &s.bob}));
  // Accepting now merges nothing.
  ASSERT_TRUE(s.alice.accept_commit(kGroup).ok());
  EXPECT_EQ(*s.alice.epoch(kGroup), 1u);
  EXPECT_NE(storage_of(s.alice), before);  // the handshake key and the key package's keys stay used
  EXPECT_TRUE(s.alice.reconfigure(kGroup, {}, pairs_of({&s.bob})).ok());
}

// With nothing pending, accept and discard both succeed and change nothing. A group that is not
// held gives "Unavailable".
TEST(DeviceReconfigure, AcceptAndDiscardWithoutAPendingCommitAndForGroupsNotHeld) {
  Members s;
  ASSERT_TRUE(s.alice.create_group(kGroup).ok());
  EXPECT_TRUE(s.alice.accept_commit(kGroup).ok());
  EXPECT_TRUE(s.alice.discard_commit(kGroup).ok());
  EXPECT_EQ(*s.alice.epoch(kGroup), 0u);
  EXPECT_EQ(outcome(s.alice.accept_commit(bytes_of("not held"))), "Unavailable");
  EXPECT_EQ(outcome(s.alice.discard_commit(bytes_of("not held"))), "Unavailable");
}

TEST(DeviceReconfigure, PendingCommitSurvivesARebuild) {
  Members s;
  ASSERT_TRUE(s.alice.create_group(kGroup).ok());
  ASSERT_TRUE(s.alice.reconfigure(kGroup, std::vector{package_of(s.bob)}, {}).ok());
  // The snapshot is taken while the commit is pending, and the rebuilt device can still merge it.
  Device rebuilt = value_or_throw(Device::from_snapshot(*s.alice.snapshot()), "from_snapshot");
  EXPECT_EQ(*rebuilt.epoch(kGroup), 0u);
  ASSERT_TRUE(rebuilt.accept_commit(kGroup).ok());
  EXPECT_EQ(*rebuilt.roster(kGroup), pairs_of({&s.alice, &s.bob}));
}

}  // namespace
}  // namespace vesk_device_test
