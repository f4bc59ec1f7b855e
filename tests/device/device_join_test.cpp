// Joining a group from a Welcome against the pinned membership.
#include <gtest/gtest.h>

#include "device_fixtures.h"

namespace vesk_device_test {
namespace {

// Alice's group with Bob and Carol added; neither has joined yet.
struct Invited {
  Device alice = make_device("alice");
  Device bob = make_device("bob");
  Device carol = make_device("carol");
  Device dave = make_device("dave");
  MembershipCommit added = add_members(alice, kGroup, {&bob, &carol}, true);
};

TEST(DeviceJoin, JoinsWithExactlyTheMembersPinnedInAnyOrder) {
  Invited s;
  const auto before = storage_of(s.bob);
  ASSERT_TRUE(s.bob.join(kGroup, *s.added.welcome, pins_of({&s.carol, &s.alice, &s.bob})).ok());
  EXPECT_TRUE(s.bob.holds_group(kGroup));
  EXPECT_EQ(*s.bob.epoch(kGroup), 1u);
  EXPECT_EQ(*s.bob.roster(kGroup), pairs_of({&s.alice, &s.bob, &s.carol}));
  EXPECT_NE(storage_of(s.bob), before);
  // The key package's private keys are used up: the same Welcome joins no more.
  ASSERT_TRUE(s.bob.remove_group(kGroup).ok());
  EXPECT_EQ(outcome(s.bob.join(kGroup, *s.added.welcome, pins_of({&s.alice, &s.bob, &s.carol}))), "Invalid");
}

TEST(DeviceJoin, PinsThatDoNotMatchTheMembersLeaveNoTrace) {
  Invited s;
  IdentityPin carol_other_key = s.carol.identity();
  carol_other_key.signing_key = s.dave.identity().signing_key;
  struct Case {
    const char* name;
    std::vector<IdentityPin> pins;
  };
  const Case cases[] = {
      {"one member missing", pins_of({&s.alice, &s.bob})},
      {"one device too many", pins_of({&s.alice, &s.bob, &s.carol, &s.dave})},
      {"one device repeated in place of another", pins_of({&s.alice, &s.bob, &s.bob})},
      {"empty", {}},
      {"a member not pinned", pins_of({&s.alice, &s.bob, &s.dave})},
      {"a member pinned with another signing key", {s.alice.identity(), s.bob.identity(), carol_other_key}},
  };
  const auto before = storage_of(s.bob);
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(s.bob.join(kGroup, *s.added.welcome, c.pins)), "Unverified") << c.name;
    EXPECT_FALSE(s.bob.holds_group(kGroup)) << c.name;
    EXPECT_EQ(storage_of(s.bob), before) << c.name;
  }
  // Nothing was used up: the right pins still join.
  EXPECT_TRUE(s.bob.join(kGroup, *s.added.welcome, pins_of({&s.alice, &s.bob, &s.carol})).ok());
}

TEST(DeviceJoin, AWelcomeJoinedUnderAnotherGroupIdIsUnverified) {
  Invited s;
  const auto before = storage_of(s.bob);
  const Bytes other = bytes_of("vesk/installation/other");
  EXPECT_EQ(outcome(s.bob.join(other, *s.added.welcome, pins_of({&s.alice, &s.bob, &s.carol}))), "Unverified");
  EXPECT_FALSE(s.bob.holds_group(other));
  EXPECT_FALSE(s.bob.holds_group(kGroup));
  EXPECT_EQ(storage_of(s.bob), before);
}

TEST(DeviceJoin, MalformedWelcomesAndHeldIds) {
  Invited s;
  Bytes trailing = *s.added.welcome;
  trailing.push_back(0);
  Bytes truncated(s.added.welcome->begin(), s.added.welcome->end() - 1);
  const Bytes application = *s.alice.encrypt(kGroup, bytes_of("not a welcome"));
  const Bytes key_package_message = [&] {
    // A KeyPackage wrapped in an MLSMessage (version 1, wire format 5).
    Bytes message{0x00, 0x01, 0x00, 0x05};
    append(message, *s.dave.key_package());
    return message;
  }();
  Bytes oversized = *s.added.welcome;
  oversized.resize(Device::kMaxMlsMessage + 1, 0);

  struct Case {
    const char* name;
    Bytes welcome;
  };
  const Case cases[] = {
      {"trailing byte", trailing},
      {"truncated", truncated},
      {"empty", Bytes{}},
      {"an application message", application},
      {"a key package", key_package_message},
      {"over 2 MiB", oversized},
  };
  const auto before = storage_of(s.bob);
  const auto pins = pins_of({&s.alice, &s.bob, &s.carol});
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(s.bob.join(kGroup, c.welcome, pins)), "Invalid") << c.name;
    EXPECT_FALSE(s.bob.holds_group(kGroup)) << c.name;
    EXPECT_EQ(storage_of(s.bob), before) << c.name;
  }
  // A Welcome that is not for any of our key packages.
  EXPECT_EQ(outcome(s.dave.join(kGroup, *s.added.welcome, pins)), "Invalid");

  // An id already held is refused before anything is decoded, even with the
  // right Welcome and pins.
  ASSERT_TRUE(s.bob.create_group(kGroup).ok());
  const auto holding = storage_of(s.bob);
  EXPECT_EQ(outcome(s.bob.join(kGroup, *s.added.welcome, pins)), "Invalid");
  EXPECT_EQ(storage_of(s.bob), holding);
}

}  // namespace
}  // namespace vesk_device_test
