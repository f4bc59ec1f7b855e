// Three members in memory: creation, two added by one commit and joining from
// the Welcome, messages in every direction, an update, a removal, late
// messages, and a refused commit that leaves the receiver unchanged.
#include <gtest/gtest.h>

#include "mls/commit_crafting.h"
#include "mls/group_fixtures.h"
#include "mls/group/storage_keys.h"
#include "mls/wire/mls_message.h"

namespace vesk_crypto::mls::testing {
namespace {

class RoundTrip : public ThreeMemberGroup {};

// Each test starts from the fixture's state, which this test checks. All three clients are at
// epoch 1 after the one commit that added bob and carol. Equal epoch authenticators show that both
// joiners derived the committer's key schedule from the Welcome.
TEST_F(RoundTrip, AddTwoInOneCommitAndJoin) {
  for (Client* client : all()) {
    ASSERT_TRUE(client->group.has_value());
    EXPECT_EQ(client->g().epoch(), 1u) << client->name;
    ASSERT_EQ(client->g().members().size(), 3u) << client->name;
    EXPECT_EQ(client->g().epoch_authenticator(), alice->g().epoch_authenticator()) << client->name;
  }
  EXPECT_EQ(bob->g().own_leaf(), LeafIndex{1});
  EXPECT_EQ(carol->g().own_leaf(), LeafIndex{2});
  // Carol's view of leaf 1 carries bob's credential, so the tree she got while joining matches the
  // real roster.
  EXPECT_EQ(carol->g().members()[1].credential.content, bob->credential.content);
}

// Each client sends one message that the other two must decrypt. The sender is skipped as a
// reader.
TEST_F(RoundTrip, MessagesInEveryDirection) {
  for (Client* from : all()) {
    const Bytes message = from->send("hello from " + from->name);
    for (Client* to : all()) {
      if (to == from) continue;
      EXPECT_EQ(to->read(message), "hello from " + from->name) << from->name << " -> " << to->name;
    }
  }
}

// The commit has no adds and no removes. It still carries a path that replaces the committer's
// leaf key, which is why the old key is saved first.
TEST_F(RoundTrip, UpdateRefreshesTheCommittersLeaf) {
  const Bytes old_key = bob->g().tree().leaf(LeafIndex{1})->encryption_key;
  // The arguments to commit are store, signer, key packages to add, leaves to remove, and the
  // time.
  auto output = bob->g().commit(bob->store, bob->signer, {}, {}, kGroupNow);
  ASSERT_TRUE(output.ok());
  EXPECT_FALSE(output->welcome.has_value());
  // Pending: bob still reports the current epoch.
  EXPECT_TRUE(bob->g().has_pending_commit());
  EXPECT_EQ(bob->g().epoch(), 1u);
  // Alice only stages the commit here. Her state changes when merge_staged_commit runs, after the
  // staged fields have been checked.
  auto staged = alice->receive<StagedCommit>(output->commit);
  ASSERT_TRUE(staged.has_value());
  EXPECT_TRUE(staged->proposals().empty());
  EXPECT_EQ(staged->committer(), LeafIndex{1});
  ASSERT_NE(staged->committer_leaf_node(), nullptr);
  EXPECT_NE(staged->committer_leaf_node()->encryption_key, old_key);
  EXPECT_FALSE(staged->removes_self());
  ASSERT_TRUE(alice->g().merge_staged_commit(alice->store, std::move(*staged)).ok());
  carol->accept(output->commit);
  // Bob applies his own commit from his pending state rather than by processing the message he
  // sent.
  ASSERT_TRUE(bob->g().merge_pending_commit(bob->store).ok());
  for (Client* client : all()) {
    EXPECT_EQ(client->g().epoch(), 2u) << client->name;
    EXPECT_EQ(client->g().epoch_authenticator(), bob->g().epoch_authenticator()) << client->name;
    // The optional `staged` is still engaged after its contents were moved, so every client's leaf
    // 1 key is compared with bob's new key.
    EXPECT_EQ(client->g().tree().leaf(LeafIndex{1})->encryption_key,
              staged.has_value() ? bob->g().tree().leaf(LeafIndex{1})->encryption_key : Bytes{});
  }
  EXPECT_EQ(carol->read(bob->send("after the update")), "after the update");
  EXPECT_EQ(bob->read(alice->send("seen")), "seen");
}

TEST_F(RoundTrip, RemovalLeavesTheRemovedMemberInactive) {
  // Alice removes carol at leaf 2. Alice and bob apply the commit, and carol stages it.
  auto output = alice->g().commit(alice->store, alice->signer, {}, {LeafIndex{2}}, kGroupNow);
  ASSERT_TRUE(output.ok());
  ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
  bob->accept(output->commit);

  auto staged = carol->receive<StagedCommit>(output->commit);
  ASSERT_TRUE(staged.has_value());
  EXPECT_TRUE(staged->removes_self());
  ASSERT_EQ(staged->proposals().size(), 1u);
  EXPECT_EQ(staged->proposals()[0].type, ProposalType::Remove);
  EXPECT_EQ(staged->proposals()[0].leaf, LeafIndex{2});
  // After the remove, only alice and bob remain.
  EXPECT_EQ(staged->members_after().size(), 2u);
  ASSERT_TRUE(carol->g().merge_staged_commit(carol->store, std::move(*staged)).ok());
  // Merging her own removal moves carol to epoch 2 but marks the group Removed and inactive.
  EXPECT_FALSE(carol->g().active());
  EXPECT_EQ(carol->g().status(), GroupStatus::Removed);
  EXPECT_EQ(carol->g().epoch(), 2u);
  EXPECT_EQ(carol->g().members().size(), 2u);

  // Nothing is sent or read any more, and no secret is left in the store.
  EXPECT_EQ(carol->g().encrypt_application(carol->store, carol->signer, as_bytes("x")).error(), CryptoError::Invalid);
  // The message is sent in epoch 2, which carol can no longer read.
  const Bytes message = alice->send("without carol");
  EXPECT_EQ(carol->g().process(carol->store, *decode_mls_message(message)).error(), CryptoError::Invalid);
  EXPECT_EQ(carol->g().commit(carol->store, carol->signer, {}, {}, kGroupNow).error(), CryptoError::Invalid);
  // GroupEntryKeys gives the store prefixes for this group. Tree node and ratchet entries must all
  // be gone once carol is removed.
  auto keys = GroupEntryKeys::for_group(kGroupId);
  EXPECT_TRUE(carol->store.entries_with_prefix(keys->nodes).empty());
  EXPECT_TRUE(carol->store.entries_with_prefix(keys->ratchets).empty());
  // The Removed status is kept in the store, so a reload reports it too.
  auto reloaded = Group::load(carol->store, kGroupId);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->status(), GroupStatus::Removed);

  EXPECT_EQ(bob->read(message), "without carol");
  EXPECT_EQ(alice->g().members().size(), 2u);
  // The tree shrank back to two leaves.
  EXPECT_EQ(bob->g().tree().leaf_count().value, 2u);
}

// Bob sends generations 0 to 6. Alice reads 6 first, which leaves generations 1 to 5 readable in
// the window of five. Generation 0 is six behind, so it falls outside the window.
TEST_F(RoundTrip, LateMessagesWithinTheWindowOfFive) {
  std::vector<Bytes> sent;
  for (int i = 0; i < 7; ++i) sent.push_back(bob->send("message " + std::to_string(i)));
  // The newest first; the five before it stay readable, once each, in any order.
  EXPECT_EQ(alice->read(sent[6]), "message 6");
  for (int i : {3, 1, 5, 2, 4}) EXPECT_EQ(alice->read(sent[i]), "message " + std::to_string(i));
  // Each refusal is paired with its reason, which is printed if the check fails.
  struct Refused {
    int index;
    const char* why;
  };
  // Generations 3 and 6 were already read, and each key is good for a single use.
  for (const Refused& refused : {Refused{0, "older than the window"}, Refused{3, "already read"},
                                 Refused{6, "already read"}}) {
    EXPECT_EQ(alice->g().process(alice->store, *decode_mls_message(sent[refused.index])).error(),
              CryptoError::Invalid)
        << refused.why;
  }
  // Carol never read any: she takes them in order.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(carol->read(sent[i]), "message " + std::to_string(i));
}

// Bob crafts commits that each break one rule. Alice must refuse every one with Invalid and leave
// her store, epoch and authenticator exactly as they were.
TEST_F(RoundTrip, RefusedCommitsLeaveTheReceiverUnchanged) {
  const KeyPackage newcomer = Client::make("dave")->key_package();
  // Bob's own leaf as an Update by value, rebuilt with source update.
  LeafNode own_update = *bob->g().tree().leaf(LeafIndex{1});
  // Bob's leaf is rebuilt as a well-formed Update: source Update, no lifetime, no parent hash, a
  // fresh encryption key, and a signature bound to the group and leaf 1. It is refused only
  // because the committer may not send its own Update by value.
  own_update.source = LeafNodeSource::Update;
  own_update.lifetime = Lifetime{};
  own_update.parent_hash.clear();
  auto fresh = hpke::generate_key_pair();
  own_update.encryption_key = fresh->public_key;
  ASSERT_TRUE(sign_leaf_node(own_update, bob->signer.private_key, LeafNodeBinding{kGroupId, LeafIndex{1}}).ok());
  // Carol's key package a second time: a client already in the group.
  const KeyPackage carol_again = carol->key_package();

  // This PSK id is never given to alice, so a commit that names it cannot be processed.
  PreSharedKeyID psk;
  psk.psk_id = {1, 2, 3};
  psk.psk_nonce = Bytes(32, 9);

  // with_path tells the crafting whether the commit carries an update path. Under MLS, a Remove or
  // an empty commit needs one.
  struct Case {
    const char* name;
    std::vector<Proposal> proposals;
    bool with_path;
  };
  const Case cases[] = {
      {"the committer's own Update by value", {Proposal{Update{own_update}}}, true},
      {"a Remove of the committer", {Proposal{Remove{LeafIndex{1}}}}, true},
      {"a Remove of a leaf outside the tree", {Proposal{Remove{LeafIndex{9}}}}, true},
      {"two Removes of one leaf", {Proposal{Remove{LeafIndex{2}}}, Proposal{Remove{LeafIndex{2}}}}, true},
      {"a Remove without a path", {Proposal{Remove{LeafIndex{2}}}}, false},
      {"an Add of a member already in the group", {Proposal{Add{carol_again}}}, true},
      {"the same key package added twice", {Proposal{Add{newcomer}}, Proposal{Add{newcomer}}}, true},
      {"an ExternalInit", {Proposal{ExternalInit{Bytes(32, 1)}}}, true},
      {"two GroupContextExtensions", {Proposal{GroupContextExtensions{}}, Proposal{GroupContextExtensions{}}}, true},
      {"a ReInit with another proposal", {Proposal{ReInit{kGroupId, 1, 1, {}}}, Proposal{Remove{LeafIndex{2}}}}, true},
      {"an empty commit without a path", {}, false},
      {"a PreSharedKey of a PSK not given", {Proposal{PreSharedKey{psk}}}, true},
  };
  for (const Case& c : cases) {
    // A full copy of the store is taken before each case, so that any write made by a refused
    // commit can be detected.
    const StorageEntries before = alice->store.copy_all();
    const SecretBytes authenticator = alice->g().epoch_authenticator();
    const Bytes commit = craft_commit(*bob, c.proposals, c.with_path);
    auto message = decode_mls_message(commit);
    ASSERT_TRUE(message.ok()) << c.name;
    auto processed = alice->g().process(alice->store, *message);
    ASSERT_FALSE(processed.ok()) << c.name;
    EXPECT_EQ(processed.error(), CryptoError::Invalid) << c.name;
    const StorageEntries after = alice->store.copy_all();
    // Entries are compared by position, key and value after checking that the count is the same.
    ASSERT_EQ(after.size(), before.size()) << c.name;
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_TRUE(after[i].key == before[i].key && after[i].value == before[i].value) << c.name;
    }
    EXPECT_EQ(alice->g().epoch(), 1u) << c.name;
    EXPECT_EQ(alice->g().epoch_authenticator(), authenticator) << c.name;
  }
  // A crafted commit that keeps the rules goes through (the crafting is sound).
  auto staged = alice->receive<StagedCommit>(craft_commit(*bob, {Proposal{Remove{LeafIndex{2}}}}, true));
  // The valid crafted commit is only staged, so alice stays in epoch 1 and still reads bob's epoch
  // 1 message.
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(alice->read(bob->send("still in epoch 1")), "still in epoch 1");
}

// A commit that only adds members may omit the path. In that case there is no committer leaf node.
TEST_F(RoundTrip, AddWithoutPathAndContextExtensionsAreStaged) {
  const KeyPackage dave = Client::make("dave")->key_package();
  auto staged = alice->receive<StagedCommit>(craft_commit(*bob, {Proposal{Add{dave}}}, false));
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->committer_leaf_node(), nullptr);
  ASSERT_EQ(staged->proposals().size(), 1u);
  EXPECT_EQ(staged->proposals()[0].type, ProposalType::Add);
  // Dave takes leaf 3, the first free leaf after the three members, so the group has four members
  // after the merge.
  EXPECT_EQ(staged->proposals()[0].leaf, LeafIndex{3});
  EXPECT_EQ(staged->proposals()[0].leaf_node, dave.leaf_node);
  EXPECT_EQ(staged->members_after().size(), 4u);
  ASSERT_TRUE(alice->g().merge_staged_commit(alice->store, std::move(*staged)).ok());
  EXPECT_EQ(alice->g().members().size(), 4u);

  // A GroupContextExtensions change among members reaches the caller as such.
  const Extension application_id{static_cast<std::uint16_t>(ExtensionType::ApplicationId), {7, 7}};
  // Carol never merged the Add and is still at epoch 1 with bob, so bob's next crafted commit is
  // valid for her.
  auto extensions = carol->receive<StagedCommit>(
      craft_commit(*bob, {Proposal{GroupContextExtensions{{application_id}}}}, true));
  ASSERT_TRUE(extensions.has_value());
  ASSERT_EQ(extensions->proposals().size(), 1u);
  EXPECT_EQ(extensions->proposals()[0].type, ProposalType::GroupContextExtensions);
  ASSERT_TRUE(carol->g().merge_staged_commit(carol->store, std::move(*extensions)).ok());
  // After the merge, the group context's extensions are exactly the one proposed.
  EXPECT_EQ(carol->g().context().extensions, std::vector<Extension>{application_id});
}

// Alice's pending Add is stored under the pending key, so it survives a reload.
TEST_F(RoundTrip, CommitReceivedWhileOwnIsPendingReplacesIt) {
  auto own = alice->g().commit(alice->store, alice->signer, {Client::make("dave")->key_package()}, {}, kGroupNow);
  ASSERT_TRUE(own.ok());
  auto keys = GroupEntryKeys::for_group(kGroupId);
  EXPECT_TRUE(alice->store.contains(keys->pending));
  // A pending commit is kept in the store: a reload still has it.
  auto reloaded = Group::load(alice->store, kGroupId);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_TRUE(reloaded->has_pending_commit());

  auto other = bob->g().commit(bob->store, bob->signer, {}, {}, kGroupNow);
  ASSERT_TRUE(other.ok());
  // Accepting bob's commit drops alice's pending commit, both in memory and in the store. Dave is
  // therefore never added, and a later merge of the pending commit fails.
  alice->accept(other->commit);
  EXPECT_FALSE(alice->g().has_pending_commit());
  EXPECT_FALSE(alice->store.contains(keys->pending));
  EXPECT_EQ(alice->g().members().size(), 3u);
  ASSERT_TRUE(bob->g().merge_pending_commit(bob->store).ok());
  EXPECT_EQ(alice->g().epoch_authenticator(), bob->g().epoch_authenticator());
  EXPECT_EQ(alice->g().merge_pending_commit(alice->store).error(), CryptoError::Invalid);
}

// While a commit is pending, a second commit is refused.
TEST_F(RoundTrip, DiscardedCommitKeepsTheEpoch) {
  const SecretBytes authenticator = alice->g().epoch_authenticator();
  auto output = alice->g().commit(alice->store, alice->signer, {}, {LeafIndex{1}}, kGroupNow);
  ASSERT_TRUE(output.ok());
  // One pending commit at a time.
  EXPECT_EQ(alice->g().commit(alice->store, alice->signer, {}, {}, kGroupNow).error(), CryptoError::Invalid);
  ASSERT_TRUE(alice->g().discard_pending_commit(alice->store).ok());
  EXPECT_FALSE(alice->g().has_pending_commit());
  // Discarding when nothing is pending still succeeds, so discard can be repeated.
  EXPECT_TRUE(alice->g().discard_pending_commit(alice->store).ok());
  EXPECT_EQ(alice->g().epoch(), 1u);
  EXPECT_EQ(alice->g().epoch_authenticator(), authenticator);
  EXPECT_EQ(alice->g().members().size(), 3u);
  // A later commit uses a fresh handshake generation, and others follow it.
  auto next = alice->g().commit(alice->store, alice->signer, {}, {}, kGroupNow);
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
  // Bob follows the next commit, which shows that the discarded commit left nothing behind that
  // breaks the epoch.
  bob->accept(next->commit);
  EXPECT_EQ(bob->g().epoch_authenticator(), alice->g().epoch_authenticator());
}

// A ReInit on its own is accepted. After the merge the group is ReInitialized and refuses to send.
TEST_F(RoundTrip, ALoneReInitIsStagedAndStopsSending) {
  auto staged = alice->receive<StagedCommit>(craft_commit(*bob, {Proposal{ReInit{kGroupId, 1, 1, {}}}}, true));
  ASSERT_TRUE(staged.has_value());
  ASSERT_EQ(staged->proposals().size(), 1u);
  EXPECT_EQ(staged->proposals()[0].type, ProposalType::ReInit);
  ASSERT_TRUE(alice->g().merge_staged_commit(alice->store, std::move(*staged)).ok());
  EXPECT_EQ(alice->g().status(), GroupStatus::ReInitialized);
  EXPECT_EQ(alice->g().encrypt_application(alice->store, alice->signer, as_bytes("x")).error(), CryptoError::Invalid);
}

TEST_F(RoundTrip, CommitsCheckKeyPackagesAtTheGivenTime) {
  auto dave = Client::make("dave");
  // Made thirteen weeks ago: past its twelve-week lifetime.
  const KeyPackage expired = dave->key_package(kGroupNow - 13 * 7 * 24 * 3600);
  EXPECT_EQ(alice->g().commit(alice->store, alice->signer, {expired}, {}, kGroupNow).error(), CryptoError::Invalid);
  KeyPackage tampered = dave->key_package();
  // Flipping one bit of the init key invalidates the key package's signature.
  tampered.init_key[0] ^= 1;
  EXPECT_EQ(alice->g().commit(alice->store, alice->signer, {tampered}, {}, kGroupNow).error(), CryptoError::Invalid);
  // Leaf 0 is the committer herself, and leaf 7 lies outside the three-leaf tree, so both removes
  // are refused.
  EXPECT_EQ(alice->g().commit(alice->store, alice->signer, {}, {LeafIndex{0}}, kGroupNow).error(),
            CryptoError::Invalid);
  EXPECT_EQ(alice->g().commit(alice->store, alice->signer, {}, {LeafIndex{7}}, kGroupNow).error(),
            CryptoError::Invalid);
  // Refused commits leave no pending commit, so a valid commit can follow at once.
  EXPECT_FALSE(alice->g().has_pending_commit());
  EXPECT_TRUE(alice->g().commit(alice->store, alice->signer, {dave->key_package()}, {}, kGroupNow).ok());
}

TEST_F(RoundTrip, ProposalsByReferenceSurviveAReload) {
  // Bob sends a Remove of carol as a standalone proposal. Alice caches it under its reference,
  // with bob as the sender.
  const CraftedProposal remove_carol = craft_proposal(*bob, Proposal{Remove{LeafIndex{2}}});
  auto received = alice->receive<ReceivedProposal>(remove_carol.message);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->type, ProposalType::Remove);
  EXPECT_EQ(received->sender, LeafIndex{1});
  EXPECT_EQ(received->ref, remove_carol.ref);

  // The reloaded group must still hold the cached proposal, so that bob's commit by reference can
  // resolve it.
  auto reloaded = Group::load(alice->store, kGroupId);
  ASSERT_TRUE(reloaded.ok());
  alice->group = std::move(reloaded).value();
  // Bob commits his own proposal by reference.
  const Bytes commit = craft_commit(*bob, {}, true, {remove_carol});
  auto staged = alice->receive<StagedCommit>(commit);
  ASSERT_TRUE(staged.has_value());
  ASSERT_EQ(staged->proposals().size(), 1u);
  EXPECT_EQ(staged->proposals()[0].type, ProposalType::Remove);
  EXPECT_EQ(staged->proposals()[0].sender, LeafIndex{1});
  EXPECT_EQ(staged->proposals()[0].leaf, LeafIndex{2});
  ASSERT_TRUE(alice->g().merge_staged_commit(alice->store, std::move(*staged)).ok());
  // The cache goes with the epoch.
  auto keys = GroupEntryKeys::for_group(kGroupId);
  // Merging the commit clears the proposal cache for the new epoch.
  EXPECT_TRUE(alice->store.entries_with_prefix(keys->proposals).empty());
  // A reference that names no cached proposal is refused.
  EXPECT_EQ(carol->g().process(carol->store, *decode_mls_message(commit)).error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls::testing
