// A whole conversation through the built program: two devices bootstrap a
// group, exchange messages both ways, settle their own echoes, and a third
// device is added and then removed again.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "bin/desktop/conversation_fixtures.h"

namespace vesk_test {
namespace {

// The is_object check keeps value() from throwing on a missing record. The placeholder text then
// makes the failed comparison readable.
std::string body_of(const nlohmann::json& record) {
  return record.is_object() ? text_of_base64(record.value("body", "")) : "(no record)";
}

TEST(ConversationFlow, TwoDevicesTalkBothWaysAndSettleTheirOwnMessages) {
  ConversationHost host;
  Party a = host.add_party();
  Party b = host.add_party();
  // Both devices stand at epoch 1 and cursor 1 after the bootstrap, so the first message is
  // delivered at sequence 2.
  Conversation talk = host.start({&a, &b});
  for (const Party* party : {&a, &b}) {
    EXPECT_EQ(host.status(*party, talk), (nlohmann::json{{"epoch", 1}, {"cursor", 1}}));
  }

  // Raised once per message, so after the three messages each cursor stands at 4.
  std::uint64_t sequence = 1;
  for (auto [from, to, text] : {std::tuple{&a, &b, "hello from a"}, std::tuple{&b, &a, "hello back from b"},
                                std::tuple{&a, &b, "and once more"}}) {
    SCOPED_TRACE(text);
    const std::optional<Delivery> message = host.send_message(*from, talk, text);
    ASSERT_TRUE(message);
    ++sequence;
    const Outcome received = host.receive(talk, *to, *message, sequence);
    ASSERT_EQ(received.outcome, "ok");
    const nlohmann::json record = ConversationHost::record_of(received);
    EXPECT_EQ(body_of(record), text);
    EXPECT_EQ(record["context"]["client_id"], message->client_id);
    // Each message goes to both accounts, given as a set so the expected array comes out sorted.
    EXPECT_EQ(record["audience"], nlohmann::json(std::set<std::string>{a.ids.account, b.ids.account}));

    // The sender's own echo settles its outbox entry and hands back the
    // same record.
    const Outcome echo = host.receive(talk, *from, *message, sequence);
    ASSERT_EQ(echo.outcome, "ok");
    EXPECT_EQ(ConversationHost::record_of(echo), record);
    // An "after" of "" lists from the start, so an empty array means that no outbox entry is left.
    const Outcome outbox = host.messaging(*from, {{"operation", "list"}, {"namespace", "outbox"}, {"after", ""}});
    EXPECT_EQ(outbox.value, nlohmann::json::array());
  }
  for (const Party* party : {&a, &b}) {
    EXPECT_EQ(host.status(*party, talk), (nlohmann::json{{"epoch", 1}, {"cursor", sequence}}));
  }
}

TEST(ConversationFlow, ThirdDeviceIsAddedByCommitAndRemovedAgain) {
  ConversationHost host;
  Party a = host.add_party();
  Party b = host.add_party();
  // c is a second device of b's account, and it starts outside the group.
  Party c = host.add_party(b.ids.account);
  Conversation talk = host.start({&a, &b});

  // The add is signed over this longer list, and every receiver is given the same list.
  Conversation with_c = talk;
  with_c.devices.push_back(c.entry);
  const std::optional<Delivery> add =
      host.change_members(a, with_c, "add-c", nlohmann::json::array({nlohmann::json::object(
                              {{"device", c.ids.id}, {"ciphertext", host.key_package(c)}})}));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->kind, "commit");
  ASSERT_TRUE(add->welcome);
  // All three take the commit at sequence 2. c has no group before this point and joins through
  // the commit's welcome.
  for (const Party* party : {&a, &b, &c}) EXPECT_EQ(host.receive(with_c, *party, *add, 2).outcome, "ok");
  for (const Party* party : {&a, &b, &c}) EXPECT_EQ(host.status(*party, with_c)["epoch"], 2);

  const std::optional<Delivery> hello = host.send_message(c, with_c, "c is here");
  ASSERT_TRUE(hello);
  // The receivers take c's message at sequence 3, the sender excluded.
  for (const Party* party : {&a, &b}) {
    EXPECT_EQ(body_of(ConversationHost::record_of(host.receive(with_c, *party, *hello, 3))), "c is here");
  }

  // Back to a and b: the commit removes c and carries no welcome.
  const std::optional<Delivery> remove = host.change_members(b, talk, "remove-c");
  ASSERT_TRUE(remove);
  EXPECT_FALSE(remove->welcome);
  // The removal is delivered at sequence 4 to the two remaining devices. It moves the epoch from 2
  // to 3.
  for (const Party* party : {&a, &b}) EXPECT_EQ(host.receive(talk, *party, *remove, 4).outcome, "ok");
  EXPECT_EQ(host.status(a, talk)["epoch"], 3);
  EXPECT_EQ(host.send_message(a, talk, "without c").has_value(), true);
}

}  // namespace
}  // namespace vesk_test
