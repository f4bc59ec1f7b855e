// Receiving group messages: application messages, commits checked against
// the pins, and refusals that leave no trace.
#include <gtest/gtest.h>

#include "device_fixtures.h"
#include "epoch_sender.h"

namespace vesk_device_test {
namespace {

// Alice, Bob and Carol in one group at epoch 1; `alice_sender` is a second
// sender in Alice's place for that epoch.
struct Trio {
  Device alice = make_device("alice");
  Device bob = make_device("bob");
  Device carol = make_device("carol");
  Device dave = make_device("dave");
  // Optional because it can only be built inside the constructor, while Alice's commit is still
  // pending.
  std::optional<EpochSender> alice_sender;

  // The order matters. The sender is taken after reconfigure but before accept_commit merges
  // Alice's commit, and both joiners pin all three members, which is the membership the Welcome
  // creates.
  Trio() {
    ok_or_throw(alice.create_group(kGroup), "create_group");
    std::vector<PinnedPackage> packages{package_of(bob), package_of(carol)};
    MembershipCommit added = value_or_throw(alice.reconfigure(kGroup, packages, {}), "reconfigure");
    alice_sender.emplace(EpochSender::after_pending_commit(alice, kGroup));
    ok_or_throw(alice.accept_commit(kGroup), "accept");
    ok_or_throw(bob.join(kGroup, *added.welcome, all()), "bob joins");
    ok_or_throw(carol.join(kGroup, *added.welcome, all()), "carol joins");
  }

  // Pins of the three members at epoch 1, the membership that commits must match when they leave
  // it unchanged.
  std::vector<IdentityPin> all() const { return pins_of({&alice, &bob, &carol}); }
};

// The device's observable state, for "unchanged" checks.
struct Observed {
  std::uint64_t epoch;
  std::vector<MemberPair> roster;
  std::map<Bytes, Bytes> storage;
  // The defaulted comparison covers epoch, roster and every storage entry, so any change at all
  // fails the checks.
  bool operator==(const Observed&) const = default;
};
// Dereferences epoch and roster directly, so the device must hold kGroup.
Observed observe(const Device& device) {
  return Observed{*device.epoch(kGroup), *device.roster(kGroup), storage_of(device)};
}

// Application messages ignore the pins: empty pins and pins naming only Dave both work. A payload
// of the 65,536-byte limit survives the round trip, and the sender is reported by its credential.
TEST(DeviceReceive, ApplicationMessagesIgnoreThePins) {
  Trio s;
  const Bytes largest(65'536, 'm');
  const Bytes message = *s.alice.encrypt(kGroup, largest);
  auto received = s.bob.receive(kGroup, message, {});
  ASSERT_TRUE(received.ok());
  ASSERT_TRUE(received->is_message());
  EXPECT_EQ(received->sender, bytes_of("alice"));
  EXPECT_EQ(to_public_copy(received->plaintext), largest);
  // Any pins at all.
  auto for_carol = s.carol.receive(kGroup, message, pins_of({&s.dave}));
  ASSERT_TRUE(for_carol.ok());
  EXPECT_EQ(for_carol->sender, bytes_of("alice"));

  // Messages of one sender may arrive out of order within the window.
  const Bytes first = *s.bob.encrypt(kGroup, bytes_of("first"));
  const Bytes second = *s.bob.encrypt(kGroup, bytes_of("second"));
  // Bob's second message is read before his first, and both still decrypt.
  EXPECT_EQ(text_of(s.alice.receive(kGroup, second, {})->plaintext), "second");
  EXPECT_EQ(text_of(s.alice.receive(kGroup, first, {})->plaintext), "first");
}

// Every case must give "Invalid" and leave Bob's epoch, roster and storage exactly as they were.
TEST(DeviceReceive, RefusedMessagesLeaveNoTrace) {
  Trio s;
  const Bytes message = *s.alice.encrypt(kGroup, bytes_of("once"));
  ASSERT_TRUE(s.bob.receive(kGroup, message, {}).ok());
  Bytes flipped = *s.alice.encrypt(kGroup, bytes_of("flipped"));
  // Flipping the last byte corrupts the ciphertext.
  flipped.back() ^= 1;
  Bytes trailing = *s.alice.encrypt(kGroup, bytes_of("trailing"));
  trailing.push_back(0);
  Bytes oversized = message;
  oversized.resize(Device::kMaxMlsMessage + 1, 0);
  Device eve = make_device("eve");
  ASSERT_TRUE(eve.create_group(kGroup).ok());
  // Eve's group reuses the id kGroup but has its own keys, so its messages cannot be read by Bob's
  // group.
  const Bytes other_group = *eve.encrypt(kGroup, bytes_of("other group"));
  // The same four-byte header as the join tests, followed by Dave's key package.
  Bytes key_package_message{0x00, 0x01, 0x00, 0x05};
  append(key_package_message, *s.dave.key_package());

  struct Case {
    const char* name;
    Bytes message;
  };
  const Case cases[] = {
      {"the same message again", message},
      {"one flipped byte", flipped},
      {"a trailing byte", trailing},
      {"empty", Bytes{}},
      {"over 2 MiB", oversized},
      {"a message of another group under the same id", other_group},
      {"a key package", key_package_message},
      {"a commit in the clear", s.alice_sender->commit({}, true)},
  };
  // Captured after the first message was read, so the replayed copy is compared against the state
  // that already includes it.
  const Observed before = observe(s.bob);
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(s.bob.receive(kGroup, c.message, s.all())), "Invalid") << c.name;
    EXPECT_EQ(observe(s.bob), before) << c.name;
  }
}

TEST(DeviceReceive, AGroupNotHeldIsInvalidAndTheSizeComesFirst) {
  Trio s;
  const Bytes message = *s.alice.encrypt(kGroup, bytes_of("hello"));
  // Dave does not hold the group, yet the outcome is "Invalid" rather than "Unavailable".
  EXPECT_EQ(outcome(s.dave.receive(kGroup, message, {})), "Invalid");
  EXPECT_EQ(outcome(s.dave.receive(kGroup, Bytes(Device::kMaxMlsMessage + 1, 0), {})), "Invalid");
  // Exactly 2 MiB is decoded (and refused as malformed).
  EXPECT_EQ(outcome(s.bob.receive(kGroup, Bytes(Device::kMaxMlsMessage, 0), {})), "Invalid");
}

TEST(DeviceReceive, AStandaloneProposalIsInvalid) {
  Trio s;
  const Observed before = observe(s.bob);
  // A proposal removing leaf 2, sent on its own rather than inside a commit.
  const Bytes proposal = s.alice_sender->proposal(mls::Proposal{mls::Remove{mls::LeafIndex{2}}});
  EXPECT_EQ(outcome(s.bob.receive(kGroup, proposal, s.all())), "Invalid");
  EXPECT_EQ(observe(s.bob), before);
  // Bob goes on reading Alice's messages.
  EXPECT_EQ(outcome(s.bob.receive(kGroup, *s.alice.encrypt(kGroup, bytes_of("x")), s.all())), "ok");
}

// A commit is accepted only when the pins equal the membership it produces, in any order,
// including the committer. A change to the group context extensions is refused even with the right
// pins.
TEST(DeviceReceive, CommitsThatBreakThePinsAreUnverifiedAndLeaveNoTrace) {
  Trio s;
  const mls::Extension application_id{static_cast<std::uint16_t>(mls::ExtensionType::ApplicationId),
                                      bytes_of("app")};
  // Each commit is made and dropped again by Alice, so every one is a
  // candidate for Bob's epoch 1.
  auto prepared = [&](std::vector<PinnedPackage> adds, std::vector<MemberPair> removals) {
    // Alice discards each commit right after preparing it, so she stays at epoch 1 and every
    // commit stays a valid candidate for Bob's epoch 1.
    Bytes commit = value_or_throw(s.alice.reconfigure(kGroup, adds, removals), "reconfigure").commit;
    ok_or_throw(s.alice.discard_commit(kGroup), "discard");
    return commit;
  };
  const Bytes adds_dave = prepared({package_of(s.dave)}, {});
  const Bytes removes_carol = prepared({}, pairs_of({&s.carol}));
  const Bytes no_change = prepared({}, {});
  const Bytes extensions = s.alice_sender->commit({mls::Proposal{mls::GroupContextExtensions{{application_id}}}});

  struct Case {
    const char* name;
    const Bytes* commit;
    std::vector<IdentityPin> pins;
  };
  const Case cases[] = {
      {"adds an unpinned device", &adds_dave, s.all()},
      {"adds with empty pins", &adds_dave, {}},
      {"removes a member that is still pinned", &removes_carol, s.all()},
      {"an unpinned committer (its path leaf)", &removes_carol, pins_of({&s.bob, &s.dave})},
      {"a staying member unpinned", &no_change, pins_of({&s.alice, &s.bob, &s.dave})},
      {"a pin listed twice in place of another", &no_change, pins_of({&s.alice, &s.bob, &s.bob})},
      {"a pin too many", &no_change, pins_of({&s.alice, &s.bob, &s.carol, &s.dave})},
      {"a group context extension change", &extensions, s.all()},
  };
  // Bob's state is checked after every case, which also shows that no refusal used up the commits
  // for the accepted receive that follows.
  const Observed before = observe(s.bob);
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(s.bob.receive(kGroup, *c.commit, c.pins)), "Unverified") << c.name;
    EXPECT_EQ(observe(s.bob), before) << c.name;
  }

  // The same commits with the pins of the membership they produce.
  EXPECT_TRUE(s.bob.receive(kGroup, removes_carol, pins_of({&s.bob, &s.alice})).ok());
  // Carol's removal takes Bob from epoch 1 to 2, and the roster drops her.
  EXPECT_EQ(*s.bob.epoch(kGroup), 2u);
  EXPECT_EQ(*s.bob.roster(kGroup), pairs_of({&s.alice, &s.bob}));
}

// Bob merges Alice's commit when his pins list all four devices. Replaying it gives "Invalid", and
// Alice's own merge keeps her in step with Bob.
TEST(DeviceReceive, ACommitAddingAPinnedDeviceIsMerged) {
  Trio s;
  const MembershipCommit added = value_or_throw(s.alice.reconfigure(kGroup, std::vector{package_of(s.dave)}, {}),
                                                "reconfigure");
  const auto after = pins_of({&s.alice, &s.bob, &s.carol, &s.dave});
  auto received = s.bob.receive(kGroup, added.commit, after);
  ASSERT_TRUE(received.ok());
  EXPECT_TRUE(received->is_commit());
  EXPECT_EQ(*s.bob.epoch(kGroup), 2u);
  EXPECT_EQ(*s.bob.roster(kGroup), pairs_of({&s.alice, &s.bob, &s.carol, &s.dave}));
  // A commit is taken once.
  EXPECT_EQ(outcome(s.bob.receive(kGroup, added.commit, after)), "Invalid");
  // The new epoch works for everyone.
  ASSERT_TRUE(s.alice.accept_commit(kGroup).ok());
  // Dave joins with the same four pins and reads Bob's epoch-2 message, so all sides reached the
  // same epoch.
  ASSERT_TRUE(s.dave.join(kGroup, *added.welcome, after).ok());
  EXPECT_EQ(text_of(s.dave.receive(kGroup, *s.bob.encrypt(kGroup, bytes_of("welcome dave")), {})->plaintext),
            "welcome dave");
}

// Carol's message from epoch 1 cannot be read once Bob has moved to epoch 2.
TEST(DeviceReceive, MessagesOfAnEarlierEpochAreRefused) {
  Trio s;
  const Bytes old_message = *s.carol.encrypt(kGroup, bytes_of("epoch 1"));
  const Bytes commit = value_or_throw(s.alice.reconfigure(kGroup, {}, {}), "reconfigure").commit;
  ASSERT_TRUE(s.alice.accept_commit(kGroup).ok());
  ASSERT_TRUE(s.bob.receive(kGroup, commit, s.all()).ok());
  EXPECT_EQ(outcome(s.bob.receive(kGroup, old_message, {})), "Invalid");
}

}  // namespace
}  // namespace vesk_device_test
