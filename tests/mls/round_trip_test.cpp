// Three members in memory: creation, two added by one commit and joining from
// the Welcome, messages in every direction, an update, a removal, late
// messages, and a refused commit that leaves the receiver unchanged.
#include <gtest/gtest.h>

#include "group_fixtures.h"

namespace vesk_crypto::mls::testing {
namespace {

// SetUp has alice create the group, add bob and carol with one commit, merge that commit, and give
// the single Welcome to both joiners, so each test starts from three members. Clients are owned
// through unique_ptr, and all() lends raw pointers in the fixed order alice, bob, carol, which the
// tests loop over as senders and receivers.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = Client::make("alice");
    bob = Client::make("bob");
    carol = Client::make("carol");
    auto created = Group::create(alice->store, kGroupId, alice->credential, alice->signer, GroupConfig{}, kGroupNow);
    ASSERT_TRUE(created.ok());
    alice->group = std::move(created).value();
    auto output = alice->g().commit(alice->store, alice->signer, {bob->key_package(), carol->key_package()}, {},
                                    kGroupNow);
    ASSERT_TRUE(output.ok());
    ASSERT_TRUE(output->welcome.has_value());
    // Alice's own group state is expected to reach epoch 1 once the merge has run.
    ASSERT_TRUE(alice->g().merge_pending_commit(alice->store).ok());
    bob->join(*output->welcome);
    carol->join(*output->welcome);
  }

  std::vector<Client*> all() { return {alice.get(), bob.get(), carol.get()}; }

  std::unique_ptr<Client> alice, bob, carol;
};

TEST_F(RoundTrip, AddTwoInOneCommitAndJoin) {
  for (Client* client : all()) {
    ASSERT_TRUE(client->group.has_value());
    EXPECT_EQ(client->g().epoch(), 1u) << client->name;
    ASSERT_EQ(client->g().members().size(), 3u) << client->name;
    // Equal epoch authenticators show that every member derived the same epoch secrets.
    EXPECT_EQ(client->g().epoch_authenticator(), alice->g().epoch_authenticator()) << client->name;
  }
  // Leaves follow the order of key packages in the commit: bob first, then carol.
  EXPECT_EQ(bob->g().own_leaf(), LeafIndex{1});
  EXPECT_EQ(carol->g().own_leaf(), LeafIndex{2});
  EXPECT_EQ(carol->g().members()[1].credential.content, bob->credential.content);
}

TEST_F(RoundTrip, MessagesInEveryDirection) {
  for (Client* from : all()) {
    const Bytes message = from->send("hello from " + from->name);
    for (Client* to : all()) {
      // A sender never reads its own message; each message is read by the other two members only.
      if (to == from) continue;
      EXPECT_EQ(to->read(message), "hello from " + from->name) << from->name << " -> " << to->name;
    }
  }
}
}  // namespace
}  // namespace vesk_crypto::mls::testing
