// DeviceDatabase membership operations: key_packages, prepare_membership,
// accept_membership, discard_membership and join, and the pin match they share.
#include <algorithm>
#include <set>

#include "durable/membership_pins.h"
#include "ops_fixtures.h"

namespace vesk_durable_test {
namespace {

const Bytes kSecondGroup = bytes_of("vesk/0b5e2a64/second");

class Membership : public ConversationTest {
 protected:
  // The base SetUp runs first so that a_ and b_ exist before C's file is created beside them.
  void SetUp() override {
    ConversationTest::SetUp();
    // C's DeviceFile is kept so the test can reopen the same file after resetting c_ and compare
    // its bytes before and after a refused call.
    file_c_ = device_file("device-c");
    c_ = file_c_.create();
  }

  // Returns the stored text of the pending membership change for this group and client id, or
  // nullopt when none is stored, as after an accept or a discard.
  std::optional<std::string> membership_record(DeviceDatabase& db, ByteView group, std::string_view client_id) {
    return stored_text(db, "membership", record_id(group, client_id));
  }

  DeviceFile file_c_;
  std::unique_ptr<DeviceDatabase> c_;
};

// ---- pin match ----

TEST(MembershipPins, MatchNeedsTheSameDevicesInAnyOrder) {
  // a_other_key keeps a's credential but not its signing key, so a match must compare both halves
  // of each pin, not the credential alone.
  const IdentityPin a{bytes_of("a"), bytes_of("key-a")};
  const IdentityPin b{bytes_of("b"), bytes_of("key-b")};
  const IdentityPin c{bytes_of("c"), bytes_of("key-c")};
  const IdentityPin a_other_key{bytes_of("a"), bytes_of("key-x")};
  // Turns a pin into the member pair it should match, so each case can build its roster from the
  // same pins.
  const auto pair = [](const IdentityPin& pin) { return MemberPair{pin.credential, pin.signing_key}; };

  struct Case {
    const char* name;
    std::vector<IdentityPin> pins;
    std::vector<MemberPair> members;
    bool matches;
  };
  // The cases show that order is ignored but counts are not: an empty list never matches, a
  // repeated pin fails even when both sides repeat it, and with {a, b, c} against {a, b, b} the
  // lists are the same length yet b cannot stand in for c.
  const std::vector<Case> cases = {
      {"same order", {a, b}, {pair(a), pair(b)}, true},
      {"other order", {b, a}, {pair(a), pair(b)}, true},
      {"one pin more", {a, b, c}, {pair(a), pair(b)}, false},
      {"one pin fewer", {a}, {pair(a), pair(b)}, false},
      {"another signing key", {a_other_key, b}, {pair(a), pair(b)}, false},
      {"empty pins", {}, {}, false},
      {"a pin twice", {a, a}, {pair(a), pair(a)}, false},
      {"a member twice standing in for a pinned one", {a, b, c}, {pair(a), pair(b), pair(b)}, false},
  };
  // Every case is run through both pins_match_members and pins_match_pins, with the members turned
  // into pins, so the two checks must agree case by case.
  for (const Case& c_ : cases) {
    SCOPED_TRACE(c_.name);
    EXPECT_EQ(pins_match_members(c_.pins, c_.members), c_.matches);
    std::vector<IdentityPin> as_pins;
    for (const MemberPair& member : c_.members) as_pins.push_back(IdentityPin{member.credential, member.signing_key});
    EXPECT_EQ(pins_match_pins(c_.pins, as_pins), c_.matches);
  }
}

// ---- key_packages ----

TEST_F(Membership, KeyPackageCounts) {
  // 1 and 50 are accepted; building a set from the packages checks that every package returned is
  // distinct, since duplicates would shrink the set below count.
  for (const std::uint32_t count : {1u, 50u}) {
    SCOPED_TRACE(count);
    const std::vector<Bytes> packages = value_or_throw(c_->key_packages(count), "key_packages");
    EXPECT_EQ(packages.size(), count);
    EXPECT_EQ(std::set<Bytes>(packages.begin(), packages.end()).size(), count);
  }
  const Bytes file_before = file_bytes(file_c_.path);
  // 0 and 51 are refused as Invalid, and the file bytes stay the same, so a refused count writes
  // nothing.
  for (const std::uint32_t count : {0u, 51u}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(outcome(c_->key_packages(count)), "Invalid");
    EXPECT_EQ(file_bytes(file_c_.path), file_before);
  }
}

// The private keys of a package are in the file: the device joins with it
// after being reopened.
TEST_F(Membership, KeyPackageSurvivesReopening) {
  // The package is taken before C is closed; the join after reopening only works if its private
  // keys were written to C's file.
  const PinnedPackage package = package_of(*c_);
  c_.reset();
  c_ = file_c_.open();
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  const PreparedMembership added =
      value_or_throw(a_->prepare_membership(kGroup, "add-c", false, {package}, {}, all), "add c");
  // A accepts its own commit at sequence 2, the next one after the fixture's cursor of 1, which
  // moves A to epoch 2.
  ok_or_throw(a_->accept_membership(kGroup, "add-c", 2), "accept");
  // C joins at the same sequence 2, so its cursor and epoch both start at 2.
  EXPECT_EQ(outcome(c_->join(kGroup, *added.welcome, all, 2)), "ok");
  EXPECT_EQ(*c_->cursor(kGroup), 2u);
  EXPECT_EQ(*c_->epoch(kGroup), 2u);
}

// ---- prepare_membership ----

TEST_F(Membership, NewChangeIsStoredAndLeftPending) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  // prepared.epoch is 1, the epoch the group is in when the change is prepared, not the epoch the
  // change leads to.
  const PreparedMembership prepared =
      value_or_throw(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all), "add c");
  EXPECT_EQ(prepared.epoch, 1u);
  EXPECT_FALSE(prepared.bootstrap);
  EXPECT_TRUE(prepared.welcome.has_value());

  // The stored record parses back into the same packet that was returned, together with the pins
  // exactly as given.
  const PendingMembership stored =
      value_or_throw(PendingMembership::from_json(as_bytes(*membership_record(*a_, kGroup, "add-c"))), "stored");
  EXPECT_EQ(stored.packet, prepared);
  EXPECT_EQ(stored.pins, all);
  // Pending: the epoch, roster and cursor stay until the commit is accepted.
  EXPECT_EQ(*a_->epoch(kGroup), 1u);
  // The roster still holds only A and B, because C is added only when the commit is accepted.
  EXPECT_EQ(a_->roster(kGroup)->size(), 2u);
  EXPECT_EQ(*a_->cursor(kGroup), 1u);
}

// A repeated request is answered from the store, byte for byte, without
// comparing epoch, adds or removals; only the pins and the bootstrap flag count.
TEST_F(Membership, RepeatedRequestForAStoredChange) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  const PreparedMembership first =
      value_or_throw(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all), "add c");

  struct Case {
    const char* name;
    bool bootstrap;
    std::vector<IdentityPin> pins;
    const char* expected;
  };
  // Pin order is ignored; a pin more or fewer is Unverified; asking to create a group A already
  // holds is Invalid, even for a client id that is already stored.
  const std::vector<Case> cases = {
      {"same pins", false, all, "ok"},
      {"pins in another order", false, {all[2], all[0], all[1]}, "ok"},
      {"one pin more", false, {all[0], all[1], all[2], IdentityPin{bytes_of("d"), bytes_of("key-d")}},
       "Unverified"},
      {"one pin fewer", false, {all[0], all[1]}, "Unverified"},
      {"asking to create the group", true, all, "Invalid"},
  };
  // The file is read once before the loop, so every retry, accepted or refused, must leave it
  // unchanged.
  const Bytes file_before = file_bytes(file_a_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Other adds and removals than the first time: not compared.
    auto again = a_->prepare_membership(kGroup, "add-c", c.bootstrap, {}, {pair_of(*b_)}, c.pins);
    // ASSERT ends the case on a wrong outcome, so the serialize comparison below runs only for
    // answers that should match.
    ASSERT_EQ(outcome(again), c.expected);
    if (again.ok()) {
      // Serialized bytes are compared so the stored answer must be the very packet given the first
      // time, not just an equal one.
      EXPECT_EQ(value_or_throw(again->serialize(), "serialize"), value_or_throw(first.serialize(), "serialize"));
    }
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
  }
}

// After a bootstrap request the group exists, so a retry of the same request
// no longer asks to create it; the stored bootstrap change answers it either way.
TEST_F(Membership, RepeatedBootstrapRequestIsAnsweredWithOrWithoutTheFlag) {
  const auto pins_ac = pins_of({a_.get(), c_.get()});
  // Bootstrapping kSecondGroup with pins for A and C creates the group; the packet reports epoch
  // 0.
  const PreparedMembership first = value_or_throw(
      a_->prepare_membership(kSecondGroup, "start", true, {package_of(*c_)}, {}, pins_ac), "bootstrap");
  EXPECT_TRUE(first.bootstrap);
  EXPECT_EQ(first.epoch, 0u);
  const Bytes file_before = file_bytes(file_a_.path);
  for (const bool bootstrap : {true, false}) {
    SCOPED_TRACE(bootstrap);
    // The retry reverses the pins and drops the adds; with the flag set or not, the stored
    // bootstrap change is returned unchanged.
    auto again = a_->prepare_membership(kSecondGroup, "start", bootstrap, {}, {}, {pins_ac[1], pins_ac[0]});
    ASSERT_EQ(outcome(again), "ok");
    EXPECT_EQ(*again, first);
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
  }
  // The answer is the change that was made: C joins from its Welcome.
  EXPECT_EQ(outcome(c_->join(kSecondGroup, *first.welcome, pins_ac, 1)), "ok");
}

// B's stored change must still answer a retry after another member's commit has moved the group to
// a later epoch.
TEST_F(Membership, RepeatedRequestIsAnsweredAfterTheEpochMoved) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  const PreparedMembership first =
      value_or_throw(b_->prepare_membership(kGroup, "b-adds-c", false, {package_of(*c_)}, {}, all), "b adds c");
  // A's update wins the delivery order; B takes it in, which drops nothing of
  // B's stored change record.
  const PreparedMembership update =
      value_or_throw(a_->prepare_membership(kGroup, "update", false, {}, {}, pins()), "update");
  // A accepts its update at sequence 2, and B merges the same commit at sequence 2 as a received
  // commit with no context or sender.
  ok_or_throw(a_->accept_membership(kGroup, "update", 2), "accept update");
  ASSERT_EQ(outcome(b_->receive(kGroup, "update", 2, update.commit, pins(), std::nullopt, std::nullopt, "")), "ok");
  ASSERT_EQ(*b_->epoch(kGroup), 2u);

  // The retry comes after the epoch moved to 2 and has no adds; it is still answered with the
  // first packet.
  auto again = b_->prepare_membership(kGroup, "b-adds-c", false, {}, {}, all);
  ASSERT_EQ(outcome(again), "ok");
  EXPECT_EQ(*again, first);
}

TEST_F(Membership, NewChangeRefusalsWriteNothing) {
  const auto pins_ab = pins();
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  const PinnedPackage c_package = package_of(*c_);

  struct Case {
    const char* name;
    Bytes group;
    std::string client_id;
    bool bootstrap;
    std::vector<PinnedPackage> adds;
    std::vector<MemberPair> removals;
    std::vector<IdentityPin> pins;
    const char* expected;
  };
  // The pins must name exactly the roster after the change: the added member in, the removed one
  // out, self included even for a bootstrap, with no repeats. Group and client id checks come out
  // as Invalid; a group not held is Unavailable.
  const std::vector<Case> cases = {
      {"a pin twice", kGroup, "x", false, {c_package}, {}, {all[0], all[1], all[2], all[2]}, "Unverified"},
      {"no pins", kGroup, "x", false, {c_package}, {}, {}, "Unverified"},
      {"pins without the added member", kGroup, "x", false, {c_package}, {}, pins_ab, "Unverified"},
      {"pins still naming the removed member", kGroup, "x", false, {}, {pair_of(*b_)}, pins_ab, "Unverified"},
      {"bootstrap of a group already held", kGroup, "x", true, {c_package}, {}, all, "Invalid"},
      {"group not held", kSecondGroup, "x", false, {c_package}, {}, all, "Unavailable"},
      {"empty client id", kGroup, "", false, {c_package}, {}, all, "Invalid"},
      {"client id of 129 bytes", kGroup, std::string(129, 'x'), false, {c_package}, {}, all, "Invalid"},
      {"empty group id", Bytes{}, "x", true, {c_package}, {}, all, "Invalid"},
      {"bootstrap with pins naming only the adds", kSecondGroup, "x", true, {c_package}, {}, {all[2]},
       "Unverified"},
  };
  // One snapshot for all cases: each refusal must leave A's file exactly as it found it.
  const Bytes file_before = file_bytes(file_a_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(a_->prepare_membership(c.group, c.client_id, c.bootstrap, c.adds, c.removals, c.pins)),
              c.expected);
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
    EXPECT_EQ(outcome(a_->epoch(kSecondGroup)), "Unavailable");  // no group left behind
  }
  // Nothing is pending: a valid change goes through.
  EXPECT_EQ(outcome(a_->prepare_membership(kGroup, "x", false, {c_package}, {}, all)), "ok");
}

// ---- accept_membership ----

TEST_F(Membership, AcceptMergesTheChangeAndMovesTheCursor) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  // The sequence given to accept must be the cursor plus one: here 1 + 1 = 2.
  ASSERT_EQ(outcome(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all)), "ok");
  ASSERT_EQ(outcome(a_->accept_membership(kGroup, "add-c", 2)), "ok");
  // Accepting deletes the pending record, and the cursor and epoch both move to 2, with C added to
  // the roster.
  EXPECT_EQ(membership_record(*a_, kGroup, "add-c"), std::nullopt);
  EXPECT_EQ(*a_->cursor(kGroup), 2u);
  EXPECT_EQ(*a_->epoch(kGroup), 2u);
  EXPECT_EQ(a_->roster(kGroup)->size(), 3u);
  // Once accepted, the change is gone: a second accept finds nothing.
  EXPECT_EQ(outcome(a_->accept_membership(kGroup, "add-c", 3)), "Unavailable");
}

TEST_F(Membership, AcceptRefusals) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  ASSERT_EQ(outcome(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all)), "ok");
  struct Case {
    const char* name;
    std::string client_id;
    std::uint64_t sequence;
    const char* expected;
  };
  // With the cursor at 1, only sequence 2 is accepted: 1 and 3 are Unavailable, as is an id with
  // nothing stored. An empty id is Invalid.
  const std::vector<Case> cases = {
      {"no change stored under the id, right sequence", "other", 2, "Unavailable"},
      {"sequence repeated", "add-c", 1, "Unavailable"},
      {"sequence skipped", "add-c", 3, "Unavailable"},
      {"empty client id", "", 2, "Invalid"},
  };
  const Bytes file_before = file_bytes(file_a_.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(a_->accept_membership(kGroup, c.client_id, c.sequence)), c.expected);
    EXPECT_EQ(file_bytes(file_a_.path), file_before);
    // The epoch stays at 1 for every refusal, so nothing was merged.
    EXPECT_EQ(*a_->epoch(kGroup), 1u);
  }
}

// A merged roster that differs from the stored pins is refused and the merge
// undone (the stored pins are replaced here behind the database's back).
TEST_F(Membership, AcceptRefusesARosterOtherThanThePins) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  PreparedMembership prepared =
      value_or_throw(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all), "add c");
  // The commit adds C, but the substituted pins name only A and B, so the roster after the merge
  // cannot match them.
  const PendingMembership altered{prepared, pins()};
  // put_record writes the record text directly into the store, bypassing prepare_membership.
  put_record(*a_, "membership", record_id(kGroup, "add-c"),
             text_of_bytes(value_or_throw(altered.serialize(), "serialize")));

  // The refusal leaves epoch and cursor at 1, and the pending record is still stored.
  EXPECT_EQ(outcome(a_->accept_membership(kGroup, "add-c", 2)), "Unverified");
  EXPECT_EQ(*a_->epoch(kGroup), 1u);
  EXPECT_EQ(*a_->cursor(kGroup), 1u);
  EXPECT_TRUE(membership_record(*a_, kGroup, "add-c").has_value());
}

// ---- discard_membership ----

TEST_F(Membership, DiscardDropsThePendingCommit) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  ASSERT_EQ(outcome(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all)), "ok");
  // Discarding removes the pending record and leaves the epoch at 1.
  ASSERT_EQ(outcome(a_->discard_membership(kGroup, "add-c")), "ok");
  EXPECT_EQ(membership_record(*a_, kGroup, "add-c"), std::nullopt);
  EXPECT_EQ(*a_->epoch(kGroup), 1u);
  // No commit is pending any more: a new change can be made and merged.
  ASSERT_EQ(outcome(a_->prepare_membership(kGroup, "update", false, {}, {}, pins())), "ok");
  EXPECT_EQ(outcome(a_->accept_membership(kGroup, "update", 2)), "ok");
}

TEST_F(Membership, DiscardOfABootstrapChangeLeavesNoTraceOfTheGroup) {
  // Snapshot of the ids in the mls namespace before the bootstrap, used to check that a discard
  // removes the group state again.
  const std::set<std::string> mls_before = stored_ids(*a_, "mls");
  const auto pins_ac = pins_of({a_.get(), c_.get()});
  ASSERT_EQ(outcome(a_->prepare_membership(kSecondGroup, "start", true, {package_of(*c_)}, {}, pins_ac)), "ok");
  // The bootstrap itself has already written group state, before any accept.
  ASSERT_NE(stored_ids(*a_, "mls"), mls_before);

  ASSERT_EQ(outcome(a_->discard_membership(kSecondGroup, "start")), "ok");
  EXPECT_EQ(stored_ids(*a_, "mls"), mls_before);
  // The group list in the metadata is back to kGroup alone.
  EXPECT_EQ(metadata_groups(*a_), std::vector<Bytes>{kGroup});
  EXPECT_EQ(outcome(a_->epoch(kSecondGroup)), "Unavailable");
  EXPECT_EQ(membership_record(*a_, kSecondGroup, "start"), std::nullopt);
  // Nothing is left to discard, so a second discard is Unavailable.
  EXPECT_EQ(outcome(a_->discard_membership(kSecondGroup, "start")), "Unavailable");

  // The file opens without the group, and the group can be created again.
  a_.reset();
  // Reopening the file checks that the removal was written to disk, not just to memory.
  a_ = file_a_.open();
  EXPECT_EQ(outcome(a_->epoch(kSecondGroup)), "Unavailable");
  EXPECT_EQ(*a_->epoch(kGroup), 1u);
  // A new client id is used for the second bootstrap; the group can be created again.
  EXPECT_EQ(outcome(a_->prepare_membership(kSecondGroup, "again", true, {package_of(*c_)}, {}, pins_ac)), "ok");
}

TEST_F(Membership, DiscardRefusals) {
  const Bytes file_before = file_bytes(file_a_.path);
  // An id with nothing stored is Unavailable; an empty client id and a 129-byte group id are
  // Invalid; none of them writes to the file.
  EXPECT_EQ(outcome(a_->discard_membership(kGroup, "nothing")), "Unavailable");
  EXPECT_EQ(outcome(a_->discard_membership(kGroup, "")), "Invalid");
  EXPECT_EQ(outcome(a_->discard_membership(Bytes(129, 7), "x")), "Invalid");
  EXPECT_EQ(file_bytes(file_a_.path), file_before);
}

// ---- join ----

TEST_F(Membership, JoinSetsTheFirstCursorOnce) {
  const auto all = pins_of({a_.get(), b_.get(), c_.get()});
  const PreparedMembership added =
      value_or_throw(a_->prepare_membership(kGroup, "add-c", false, {package_of(*c_)}, {}, all), "add c");
  ok_or_throw(a_->accept_membership(kGroup, "add-c", 2), "accept");

  const Bytes file_before = file_bytes(file_c_.path);
  // Sequence 0 is refused as Unavailable before the welcome is used.
  EXPECT_EQ(outcome(c_->join(kGroup, *added.welcome, all, 0)), "Unavailable");
  // Pins without B do not match the roster in the welcome, so the join is Unverified.
  EXPECT_EQ(outcome(c_->join(kGroup, *added.welcome, pins_of({a_.get(), c_.get()}), 2)), "Unverified");
  // Bytes that are not a welcome are Invalid.
  EXPECT_EQ(outcome(c_->join(kGroup, bytes_of("no welcome"), all, 2)), "Invalid");
  // None of the three refusals writes to C's file, and C still holds no group.
  EXPECT_EQ(file_bytes(file_c_.path), file_before);
  EXPECT_EQ(outcome(c_->epoch(kGroup)), "Unavailable");

  // A correct join at sequence 2 sets C's cursor to 2.
  ASSERT_EQ(outcome(c_->join(kGroup, *added.welcome, all, 2)), "ok");
  EXPECT_EQ(*c_->cursor(kGroup), 2u);
  // A second join is refused before the welcome is looked at.
  EXPECT_EQ(outcome(c_->join(kGroup, bytes_of("no welcome"), all, 3)), "Unavailable");
  // Even the exact join that succeeded is refused once the group is held.
  EXPECT_EQ(outcome(c_->join(kGroup, *added.welcome, all, 2)), "Unavailable");
}

}  // namespace
}  // namespace vesk_durable_test
