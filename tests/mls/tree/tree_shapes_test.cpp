// Two tree shapes that an independent MLS implementation got wrong when our
// members ran against it (tools/interop/), held here without it:
//   - a commit that removes a member and, by an Add applied after the Remove,
//     puts a new member into the freed leaf: the removed member must still
//     see itself removed, though its leaf is not blank afterwards;
//   - a Welcome whose tree has a parent with an unmerged leaf below a
//     non-blank ancestor that no longer lists it (a later path from the
//     ancestor's other side reset the ancestor): valid, since only the
//     nodes between the leaf and the parent must list it.
#include <gtest/gtest.h>

#include "mls/group_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

// Every member in `clients` is at the same epoch with the same epoch
// authenticator and the same members.
void expect_agreement(const std::vector<Client*>& clients) {
  ASSERT_FALSE(clients.empty());
  const Group& first = clients.front()->g();
  for (Client* client : clients) {
    EXPECT_EQ(client->g().epoch(), first.epoch()) << client->name;
    EXPECT_EQ(client->g().epoch_authenticator(), first.epoch_authenticator()) << client->name;
    EXPECT_EQ(client->g().tree(), first.tree()) << client->name;
  }
}

TEST(TreeShapes, MemberRemovedByACommitThatRefillsItsLeafSeesItselfRemoved) {
  auto alice = Client::make("alice");
  auto bob = Client::make("bob");
  auto carol = Client::make("carol");
  auto dave = Client::make("dave");
  auto created = Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow);
  ASSERT_TRUE(created.ok());
  alice->group = std::move(created).value();
  auto added = alice->g().commit(alice->store, alice->signer, {bob->key_package(), carol->key_package()}, {},
                                 kGroupNow);
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
  bob->join(*added->welcome);
  carol->join(*added->welcome);
  ASSERT_EQ(bob->g().own_leaf(), LeafIndex{1});

  // Remove bob (leaf 1) and add dave, who takes the leftmost blank leaf: 1.
  auto output = alice->g().commit(alice->store, alice->signer, {dave->key_package()}, {LeafIndex{1}}, kGroupNow);
  ASSERT_TRUE(output.ok());
  auto staged = bob->receive<StagedCommit>(output->commit);
  ASSERT_TRUE(staged.has_value());
  EXPECT_TRUE(staged->removes_self());
  ASSERT_EQ(staged->members_after().size(), 3u);
  EXPECT_EQ(staged->members_after()[1].credential.content, dave->credential.content);
  ASSERT_TRUE(bob->g().merge_staged_commit(bob->store, std::move(*staged)).ok());
  EXPECT_EQ(bob->g().status(), GroupStatus::Removed);
  EXPECT_EQ(bob->g().encrypt_application(bob->store, bob->signer, as_bytes("still here?")).error(),
            CryptoError::Invalid);

  carol->accept(output->commit);
  ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
  dave->join(*output->welcome);
  EXPECT_EQ(dave->g().own_leaf(), LeafIndex{1});
  expect_agreement({alice.get(), carol.get(), dave.get()});
  const Bytes message = dave->send("in bob's old seat");
  EXPECT_EQ(alice->read(message), "in bob's old seat");
  EXPECT_EQ(carol->read(message), "in bob's old seat");
}

TEST(TreeShapes, JoinerAcceptsAnUnmergedLeafThatAnAncestorNoLongerLists) {
  auto a = Client::make("a");
  auto b = Client::make("b");
  auto c = Client::make("c");
  auto d = Client::make("d");
  auto e = Client::make("e");
  auto l = Client::make("l");
  auto j = Client::make("j");
  auto created = Group::create(a->store, kGroupId, a->credential, a->signer, GroupConfig{}, kGroupNow);
  ASSERT_TRUE(created.ok());
  a->group = std::move(created).value();
  auto added = a->g().commit(a->store, a->signer,
                             {b->key_package(), c->key_package(), d->key_package(), e->key_package()}, {}, kGroupNow);
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(a->g().merge_pending_commit(a->store).ok());
  for (Client* joiner : {b.get(), c.get(), d.get(), e.get()}) joiner->join(*added->welcome);

  // a removes c (leaf 2): a's path leaves nodes 3 and 7 non-blank, leaf 2 blank.
  auto removal = a->g().commit(a->store, a->signer, {}, {LeafIndex{2}}, kGroupNow);
  ASSERT_TRUE(removal.ok());
  ASSERT_TRUE(a->g().merge_pending_commit(a->store).ok());
  for (Client* member : {b.get(), d.get(), e.get()}) member->accept(removal->commit);

  // e (leaf 4) adds l and j: l takes leaf 2 and is listed unmerged at nodes 3
  // and 7; e's path (nodes 9 and 7; 11 has an empty copath) resets the root.
  auto output = e->g().commit(e->store, e->signer, {l->key_package(), j->key_package()}, {}, kGroupNow);
  ASSERT_TRUE(output.ok());
  ASSERT_TRUE(e->g().merge_pending_commit(e->store).ok());
  for (Client* member : {a.get(), b.get(), d.get()}) member->accept(output->commit);
  l->join(*output->welcome);
  j->join(*output->welcome);

  const RatchetTree& tree = j->g().tree();
  const ParentNode* left = tree.parent(NodeIndex{3});
  const ParentNode* root = tree.parent(NodeIndex{7});
  ASSERT_NE(left, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(left->unmerged_leaves, (std::vector<LeafIndex>{LeafIndex{2}}));
  EXPECT_TRUE(root->unmerged_leaves.empty());
  EXPECT_TRUE(tree.is_blank(NodeIndex{5}));
  EXPECT_EQ(l->g().own_leaf(), LeafIndex{2});
  expect_agreement({a.get(), b.get(), d.get(), e.get(), l.get(), j.get()});

  // The shape survives a commit from inside it: l's path takes node 3.
  auto update = l->g().commit(l->store, l->signer, {}, {}, kGroupNow);
  ASSERT_TRUE(update.ok());
  ASSERT_TRUE(l->g().merge_pending_commit(l->store).ok());
  for (Client* member : {a.get(), b.get(), d.get(), e.get(), j.get()}) member->accept(update->commit);
  expect_agreement({a.get(), b.get(), d.get(), e.get(), l.get(), j.get()});
  EXPECT_EQ(a->read(j->send("after the update")), "after the update");
}

}  // namespace
}  // namespace vesk_crypto::mls::testing
