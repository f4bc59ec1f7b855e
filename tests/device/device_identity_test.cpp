// Device identity, key packages, group creation, epochs, rosters, application
// messages, group removal and the pin rule.
#include <gtest/gtest.h>

#include "device/device_clock.h"
#include "device_fixtures.h"
#include "mls/group/storage_keys.h"
#include "mls/group/key_package_rules.h"
#include "mls/wire/mls_message.h"

namespace vesk_device_test {
namespace {

// The four lengths sit on each side of the accepted credential range: 0 and 257 bytes are refused
// as "Invalid", while 1 and 256 bytes pass. So a credential must be 1 to 256 bytes long, and the
// label bytes become the credential unchanged.
TEST(DeviceCreate, IdentityLengthBounds) {
  struct Case {
    std::size_t length;
    const char* expected;
  };
  for (const Case& c : {Case{0, "Invalid"}, Case{1, "ok"}, Case{256, "ok"}, Case{257, "Invalid"}}) {
    auto device = Device::create(Bytes(c.length, 'x'));
    EXPECT_EQ(outcome(device), c.expected) << c.length;
    // Only a created device has a value to read; a fresh one holds no group yet.
    if (device.ok()) {
      EXPECT_EQ(device->identity().credential, Bytes(c.length, 'x'));
      EXPECT_EQ(device->group_count(), 0u);
    }
  }
}

// The pin is the label as credential plus the signer's 32-byte public key. A second device made
// from the very same label gets a different key, so the credential alone does not tell two devices
// apart.
TEST(DeviceCreate, IdentityIsTheCredentialAndTheSignerPublicKey) {
  Device device = make_device("vesk/mls/v1/i/a/d");
  const IdentityPin pin = device.identity();
  EXPECT_EQ(pin.credential, bytes_of("vesk/mls/v1/i/a/d"));
  EXPECT_EQ(pin.signing_key.size(), 32u);
  EXPECT_EQ(pin.signing_key, device.signer().public_key);
  // Two devices never share a signing key.
  EXPECT_NE(make_device("vesk/mls/v1/i/a/d").identity().signing_key, pin.signing_key);
}

// Two packages in a row must differ in both the init key and the leaf encryption key. Everything
// tied to the identity stays the same: credential type 1 with the label, the device's signing key,
// the fixed cipher suite and no extensions.
TEST(DeviceKeyPackage, FreshKeysSameCredentialAndPrivateKeysStored) {
  Device device = make_device("alice");
  const std::size_t entries_before = storage_of(device).size();
  const Bytes first = value_or_throw(device.key_package(), "first");
  const Bytes second = value_or_throw(device.key_package(), "second");
  EXPECT_NE(first, second);
  // Exact decoding means a package with any trailing byte would fail here as well.
  auto a = mls::tls_decode_exact<mls::KeyPackage>(first);
  auto b = mls::tls_decode_exact<mls::KeyPackage>(second);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(a->init_key, b->init_key);
  EXPECT_NE(a->leaf_node.encryption_key, b->leaf_node.encryption_key);
  for (const auto* package : {&*a, &*b}) {
    EXPECT_EQ(package->cipher_suite, mls::kCipherSuite);
    EXPECT_EQ(package->leaf_node.credential.content, bytes_of("alice"));
    EXPECT_EQ(package->leaf_node.credential.credential_type, 1);
    EXPECT_EQ(package->leaf_node.signature_key, device.identity().signing_key);
    EXPECT_TRUE(package->extensions.empty());
    // Lifetime: one hour back, twelve weeks ahead.
    EXPECT_EQ(package->leaf_node.lifetime.not_after - package->leaf_node.lifetime.not_before,
              mls::kLifetimeMarginSeconds + mls::kLifetimeSpanSeconds);
    // The package must pass the same rules a receiver applies, judged at the device's current
    // time.
    EXPECT_TRUE(mls::check_key_package(*package, device_now()).ok());
  }
  // Each package's private keys are kept for a later Welcome.
  EXPECT_EQ(storage_of(device).size(), entries_before + 2);
}

// Group ids must be 1 to 128 bytes long. Only the 1-byte and 128-byte creations succeed, which is
// why the count ends at 2 and the 129-byte id is never held.
TEST(DeviceCreateGroup, GroupIdBoundsAndIdsAlreadyHeld) {
  Device device = make_device("alice");
  struct Case {
    Bytes id;
    const char* expected;
  };
  const Case cases[] = {
      {Bytes{}, "Invalid"},
      {Bytes(1, 'a'), "ok"},
      {Bytes(128, 'b'), "ok"},
      {Bytes(129, 'c'), "Invalid"},
      // An id already held is invalid input, not missing state.
      {Bytes(1, 'a'), "Invalid"},
  };
  // The cases run in table order, so the repeated 1-byte id meets the group made by the second
  // case and is refused as "Invalid".
  for (const Case& c : cases) EXPECT_EQ(outcome(device.create_group(c.id)), c.expected) << c.id.size();
  EXPECT_EQ(device.group_count(), 2u);
  EXPECT_TRUE(device.holds_group(Bytes(128, 'b')));
  EXPECT_FALSE(device.holds_group(Bytes(129, 'c')));
}

// A new group starts at epoch 0, and its roster holds only the creator's credential and
// signing-key pair.
TEST(DeviceCreateGroup, NewGroupIsEpochZeroWithOneMember) {
  Device device = make_device("alice");
  ASSERT_TRUE(device.create_group(kGroup).ok());
  EXPECT_EQ(*device.epoch(kGroup), 0u);
  auto roster = device.roster(kGroup);
  ASSERT_TRUE(roster.ok());
  ASSERT_EQ(roster->size(), 1u);
  EXPECT_EQ((*roster)[0], pair_of(device));
}

// A missing group gives "Unavailable", unlike malformed input, which gives "Invalid".
TEST(DeviceGroups, EpochAndRosterOfAGroupNotHeld) {
  Device device = make_device("alice");
  EXPECT_EQ(outcome(device.epoch(kGroup)), "Unavailable");
  EXPECT_EQ(outcome(device.roster(kGroup)), "Unavailable");
}

// Payloads of 1 to 65,536 bytes are accepted. For the unheld group "other", sizes 0 and 65,537
// still give "Invalid" while size 1 gives "Unavailable", which shows the size is checked before
// the group is looked up.
TEST(DeviceEncrypt, SizeIsCheckedBeforeTheGroup) {
  Device device = make_device("alice");
  ASSERT_TRUE(device.create_group(kGroup).ok());
  const Bytes other = bytes_of("other");
  struct Case {
    const Bytes* group;
    std::size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {&other, 65'537, "Invalid"},     {&other, 0, "Invalid"},   {&other, 1, "Unavailable"},
      {&kGroup, 0, "Invalid"},         {&kGroup, 65'537, "Invalid"}, {&kGroup, 1, "ok"},
      {&kGroup, 65'536, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(device.encrypt(*c.group, Bytes(c.size, 'p'))), c.expected) << c.size;
  }
}

TEST(DeviceEncrypt, ProducesAPrivateMessageAndAdvancesTheRatchet) {
  Device device = make_device("alice");
  ASSERT_TRUE(device.create_group(kGroup).ok());
  const auto before = storage_of(device);
  auto message = device.encrypt(kGroup, bytes_of("hello"));
  ASSERT_TRUE(message.ok());
  auto decoded = mls::decode_mls_message(*message);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->wire_format(), mls::WireFormat::PrivateMessage);
  // Storage changes on each encrypt, so the sending state is written back. Encrypting the same
  // plaintext again then yields different bytes.
  EXPECT_NE(storage_of(device), before);
  EXPECT_NE(*device.encrypt(kGroup, bytes_of("hello")), *message);
}

// Removing a group deletes every storage key that begins with that group's prefix and leaves other
// groups alone. A second removal gives "Unavailable".
TEST(DeviceRemoveGroup, TakesTheGroupAndItsEntriesAway) {
  Device device = make_device("alice");
  const auto empty = storage_of(device);
  ASSERT_TRUE(device.create_group(kGroup).ok());
  ASSERT_TRUE(device.create_group(bytes_of("kept")).ok());
  ASSERT_TRUE(device.remove_group(kGroup).ok());
  EXPECT_FALSE(device.holds_group(kGroup));
  EXPECT_TRUE(device.holds_group(bytes_of("kept")));
  auto prefix = mls::group_prefix(kGroup);
  ASSERT_TRUE(prefix.ok());
  for (const auto& [key, value] : storage_of(device)) {
    // A key falls under the group when it is at least as long as the prefix and starts with it.
    EXPECT_FALSE(key.size() >= prefix->size() && std::equal(prefix->begin(), prefix->end(), key.begin()));
  }
  EXPECT_EQ(outcome(device.remove_group(kGroup)), "Unavailable");
  // The id can be used again.
  EXPECT_TRUE(device.create_group(kGroup).ok());
  ASSERT_TRUE(device.remove_group(kGroup).ok());
  ASSERT_TRUE(device.remove_group(bytes_of("kept")).ok());
  // After both groups are gone, the storage equals the fresh device's map exactly, so creating a
  // group leaves nothing outside what its removal takes away.
  EXPECT_EQ(storage_of(device), empty);
}

// A pin counts as repeated only when both credential and signing key match another pin. Sharing
// just one field is allowed, and an empty list counts as not unique.
TEST(Pins, UniquenessAndMatching) {
  const IdentityPin a{bytes_of("a"), bytes_of("key-1")};
  const IdentityPin a_other_key{bytes_of("a"), bytes_of("key-2")};
  const IdentityPin b{bytes_of("b"), bytes_of("key-1")};
  struct Case {
    std::vector<IdentityPin> pins;
    bool unique;
  };
  const Case cases[] = {
      {{}, false},
      {{a}, true},
      {{a, a_other_key}, true},
      {{a, b}, true},
      {{a, a}, false},
      {{a, b, a_other_key, b}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_unique_pins(c.pins), c.unique) << c.pins.size();

  const std::vector<IdentityPin> pins{a, b};
  // PinSet and pin_matches compare both fields byte for byte, so a shorter key, a longer
  // credential or empty values never match.
  const PinSet set(pins);
  EXPECT_TRUE(set.contains(bytes_of("a"), bytes_of("key-1")));
  EXPECT_TRUE(set.contains(bytes_of("b"), bytes_of("key-1")));
  EXPECT_FALSE(set.contains(bytes_of("a"), bytes_of("key-2")));
  // Exact bytes and length: no prefixes, no extra bytes.
  EXPECT_FALSE(set.contains(bytes_of("a"), bytes_of("key-")));
  EXPECT_FALSE(set.contains(bytes_of("ab"), bytes_of("key-1")));
  EXPECT_FALSE(set.contains(Bytes{}, Bytes{}));
  EXPECT_FALSE(PinSet(std::vector<IdentityPin>{}).contains(bytes_of("a"), bytes_of("key-1")));
  EXPECT_TRUE(pin_matches(a, bytes_of("a"), bytes_of("key-1")));
  EXPECT_FALSE(pin_matches(a, bytes_of("a"), bytes_of("key-10")));
}

}  // namespace
}  // namespace vesk_device_test
