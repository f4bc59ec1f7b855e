// "receive" through the built program: the statement must be signed by the
// enrolled sender and describe exactly this delivery and devices list, the
// delivery must come in order, own pending changes are given up when another
// device's change wins, and only a listed device's welcome starts a group.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/base64.h"
#include "bin/desktop/conversation_fixtures.h"

namespace vesk_test {
namespace {

// Each test starts with a and b already in a group at epoch 1 and cursor 1, so the next delivery's
// sequence is 2.
class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = host.add_party();
    b = host.add_party();
    talk = host.start({&a, &b});
  }

  // Reads a record of the "app" namespace. The tests use it to see whether receiving a change
  // removed front-end records.
  nlohmann::json app_record(const Party& party, const std::string& key) {
    return host.messaging(party, {{"operation", "read"}, {"namespace", "app"}, {"key", key}}).value;
  }
  // Stores the base64 of "front end" under the given key, so that app_record can later compare
  // against the same value.
  Outcome write_app(const Party& party, const std::string& key) {
    return host.messaging(party, {{"operation", "write"}, {"key", key}, {"value", base64_of("front end")}});
  }

  ConversationHost host;
  Party a;
  Party b;
  Conversation talk;
};

// The message is signed over talk.devices. Only the reversed list holds the same set of devices.
TEST_F(ReceiveTest, DevicesListIsComparedAsASortedSet) {
  const std::optional<Delivery> message = host.send_message(a, talk, "order");
  ASSERT_TRUE(message);
  Party c = host.add_party();
  Conversation reordered = talk;
  std::reverse(reordered.devices.begin(), reordered.devices.end());
  Conversation added = talk;
  added.devices.push_back(c.entry);
  Conversation missing = talk;
  missing.devices = nlohmann::json::array({b.entry});

  EXPECT_EQ(host.receive(added, b, *message, 2).outcome, "Invalid");
  EXPECT_EQ(host.receive(missing, b, *message, 2).outcome, "Invalid");
  // The refusals leave the cursor at 1, which is why the reordered list can still be taken at
  // sequence 2.
  EXPECT_EQ(host.status(b, talk)["cursor"], 1);
  EXPECT_EQ(host.receive(reordered, b, *message, 2).outcome, "ok");
}

TEST_F(ReceiveTest, SequenceMustFollowTheCursor) {
  // All five are sent before any is delivered. Message i is then delivered to b at sequence i + 2.
  std::vector<Delivery> messages;
  for (int i = 0; i < 5; ++i) {
    const std::optional<Delivery> message = host.send_message(a, talk, "message " + std::to_string(i));
    ASSERT_TRUE(message);
    messages.push_back(*message);
  }
  for (std::uint64_t sequence = 2; sequence <= 5; ++sequence) {
    ASSERT_EQ(host.receive(talk, b, messages[sequence - 2], sequence).outcome, "ok");
  }
  ASSERT_EQ(host.status(b, talk)["cursor"], 5);
  // With the cursor at 5: 7 skips 6, 5 repeats the current position and 0 goes back. Each is
  // refused without moving the cursor.
  for (std::uint64_t sequence : {7, 5, 0}) {
    SCOPED_TRACE(sequence);
    EXPECT_EQ(host.receive(talk, b, messages[4], sequence).outcome, "Invalid");
  }
  EXPECT_EQ(host.status(b, talk)["cursor"], 5);
  // The check here concerns the position, so messages[4], already taken at 5, is accepted at 6 =
  // cursor + 1.
  EXPECT_EQ(host.receive(talk, b, messages[4], 6).outcome, "ok");
  EXPECT_EQ(host.status(b, talk)["cursor"], 6);
}

// Each case re-signs the adjusted statement with a's key. The signature is therefore genuine, and
// only the statement's content no longer matches the delivery.
TEST_F(ReceiveTest, StatementMustDescribeThisDelivery) {
  const std::optional<Delivery> sent = host.send_message(a, talk, "described");
  ASSERT_TRUE(sent);
  const Delivery& original = *sent;
  Party c = host.add_party();
  Conversation other_conversation;
  other_conversation.devices = talk.devices;
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> adjust;
  };
  const Case cases[] = {
      {"another conversation", [&](nlohmann::json& s) { s["conversation"] = other_conversation.id; }},
      {"another client id", [](nlohmann::json& s) { s["client_id"] = random_uuid(); }},
      {"another kind", [](nlohmann::json& s) { s["kind"] = "edit"; }},
      {"another epoch", [](nlohmann::json& s) { s["epoch"] = 2; }},
      {"a fractional epoch", [](nlohmann::json& s) { s["epoch"] = 1.5; }},
      {"a negative epoch", [](nlohmann::json& s) { s["epoch"] = -1; }},
      {"another roster", [&](nlohmann::json& s) {
         // The roster digest of a list with c added differs from the one the delivery is given
         // with.
         Conversation more = talk;
         more.devices.push_back(c.entry);
         s["roster"] = roster_digest_of(more.devices);
       }},
      {"another ciphertext digest", [](nlohmann::json& s) { s["ciphertext"] = sha256_hex_of("other"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The delivery is given with talk, its own devices list, at the next sequence 2. Only the
    // adjusted statement field differs.
    Delivery changed = host.sign_delivery(a, talk, original, c.adjust);
    EXPECT_EQ(host.receive(talk, b, changed, 2).outcome, "Invalid");
  }

  // A 64-byte signature of all 'x', or of all 'y' if the real one happened to be that, so it
  // always differs from the genuine signature.
  Delivery bad_signature = original;
  bad_signature.signature = original.signature == base64_text(std::string(64, 'x')) ? base64_text(std::string(64, 'y'))
                                                                                    : base64_text(std::string(64, 'x'));
  EXPECT_EQ(host.receive(talk, b, bad_signature, 2).outcome, "Invalid");
  // Edits to the built request bypass signing. A statement that is not base64, or a null kind, is
  // refused as Invalid.
  nlohmann::json unreadable = host.receive_payload(talk, original, 2);
  unreadable["statement"] = "not base64";
  EXPECT_EQ(host.messaging(b, unreadable).outcome, "Invalid");
  nlohmann::json no_kind = host.receive_payload(talk, original, 2);
  no_kind["kind"] = nullptr;
  EXPECT_EQ(host.messaging(b, no_kind).outcome, "Invalid");

  // None of the refusals advanced the cursor, so the untouched original is still accepted at
  // sequence 2.
  EXPECT_EQ(host.status(b, talk)["cursor"], 1);
  EXPECT_EQ(host.receive(talk, b, original, 2).outcome, "ok");
}

// The sender's entry is verified on its own unless it is exactly a listed
// entry: one that only shares the listed sender's id gets its own verdict.
TEST_F(ReceiveTest, SenderMustBeEnrolledWithATrustedKey) {
  const std::optional<Delivery> sent = host.send_message(a, talk, "who sent this");
  ASSERT_TRUE(sent);
  const CompanyKey untrusted = make_company_key(host.installation());
  struct Case {
    const char* name;
    nlohmann::json entry;
    const char* outcome;
  };
  // A different credential under the same id is refused as Invalid, not Unverified.
  nlohmann::json other_credential = a.entry;
  other_credential["credential"] = base64_of("vesk/mls/v1/someone else");
  nlohmann::json bad_signature = a.entry;
  std::string signature = bad_signature["enrollment"]["approval_signature"];
  // Switches the first character between 'A' and 'B', so the signature changes whatever it began
  // with.
  signature[0] = signature[0] == 'A' ? 'B' : 'A';
  bad_signature["enrollment"]["approval_signature"] = signature;
  // An extra member makes the entry no longer exactly the listed one. It is therefore verified on
  // its own, and it still passes.
  nlohmann::json extra_member = a.entry;
  extra_member["note"] = "not read";
  const Case cases[] = {
      {"approved by an untrusted key", to_nlohmann(enrolled_entry(host.installation(), a.enrolled, untrusted)),
       "Unverified"},
      {"another credential", other_credential, "Invalid"},
      {"an approval signature that does not verify", bad_signature, "Invalid"},
      {"the listed entry with a member more", extra_member, "ok"},
  };
  for (const Case& c : cases) {
    // A copy of a with only its entry replaced. The delivery points at it, so the statement and
    // the signature stay a's.
    Party sender = a;
    sender.entry = c.entry;
    Delivery delivery = *sent;
    delivery.sender = &sender;
    // The case name is added to the failure message.
    EXPECT_EQ(host.receive(talk, b, delivery, 2).outcome, c.outcome) << c.name;
  }
}

TEST_F(ReceiveTest, MessageWithAClientIdThatIsNoUuidIsRefused) {
  // A commit's client id is any text (the flow tests pass "add-c"); a
  // message's must be a lowercase UUID, since it becomes the record's context.
  const std::optional<Delivery> sent = host.send_message(a, talk, "named oddly");
  ASSERT_TRUE(sent);
  Delivery renamed = *sent;
  renamed.client_id = "not-a-uuid";
  // Re-signed after the rename, so the statement matches the delivery and only the id's form is at
  // fault.
  renamed = host.sign_delivery(a, talk, renamed);
  EXPECT_EQ(host.receive(talk, b, renamed, 2).outcome, "Invalid");
  // Refused before anything moved the cursor.
  EXPECT_EQ(host.status(b, talk)["cursor"], 1);
}

// First c is added at sequence 2. Then a removal commit is signed over the list without c and
// taken at sequence 3.
TEST_F(ReceiveTest, NonStringWelcomeCountsAsEmpty) {
  Party c = host.add_party();
  Conversation with_c = talk;
  with_c.devices.push_back(c.entry);
  const std::optional<Delivery> add = host.change_members(
      a, with_c, "add-c", nlohmann::json::array({nlohmann::json::object({{"device", c.ids.id}, {"ciphertext", host.key_package(c)}})}));
  ASSERT_TRUE(add);
  for (const Party* party : {&a, &b, &c}) ASSERT_EQ(host.receive(with_c, *party, *add, 2).outcome, "ok");
  const std::optional<Delivery> remove = host.change_members(a, talk, "remove-c");
  ASSERT_TRUE(remove);
  ASSERT_FALSE(remove->welcome);
  // The statement names the digest of the empty welcome; a number in its
  // place is no welcome at all.
  nlohmann::json payload = host.receive_payload(talk, *remove, 3);
  // The commit carried no welcome. A number in the welcome field is read as an empty welcome and
  // matches the digest the statement names.
  payload["welcome"] = 5;
  EXPECT_EQ(host.messaging(b, payload).outcome, "ok");
  // Epoch 3 confirms that b merged the removal commit.
  EXPECT_EQ(host.status(b, talk)["epoch"], 3);
}

// Both records are written before a's own commit. Receiving that commit back leaves them in place,
// unlike the given-up bootstrap below, whose records are removed.
TEST_F(ReceiveTest, OwnCommitIsAcceptedAndGivesNothingUp) {
  Party c = host.add_party();
  Conversation with_c = talk;
  with_c.devices.push_back(c.entry);
  ASSERT_EQ(write_app(a, "request:add-c").outcome, "ok");
  ASSERT_EQ(write_app(a, "membership-intent:" + talk.id).outcome, "ok");
  const std::optional<Delivery> add = host.change_members(
      a, with_c, "add-c", nlohmann::json::array({nlohmann::json::object({{"device", c.ids.id}, {"ciphertext", host.key_package(c)}})}));
  ASSERT_TRUE(add);
  ASSERT_EQ(host.receive(with_c, a, *add, 2).outcome, "ok");
  // The epoch moves from 1 to 2, and the cursor moves to the commit's sequence 2.
  EXPECT_EQ(host.status(a, talk), (nlohmann::json{{"epoch", 2}, {"cursor", 2}}));
  EXPECT_EQ(app_record(a, "request:add-c"), base64_of("front end"));
  EXPECT_EQ(app_record(a, "membership-intent:" + talk.id), base64_of("front end"));
}

TEST_F(ReceiveTest, WithoutAGroupOnlyAListedDevicesWelcomeStartsOne) {
  Party c = host.add_party();
  Conversation with_c = talk;
  with_c.devices.push_back(c.entry);

  const std::optional<Delivery> message = host.send_message(a, talk, "c has no group");
  ASSERT_TRUE(message);
  // Re-signed over a list that includes c, so only c's lack of a group can cause the refusal.
  const Delivery message_for_all = host.sign_delivery(a, with_c, *message);
  EXPECT_EQ(host.receive(with_c, c, message_for_all, 2).outcome, "Invalid");

  const std::optional<Delivery> add = host.change_members(
      a, with_c, "add-c", nlohmann::json::array({nlohmann::json::object({{"device", c.ids.id}, {"ciphertext", host.key_package(c)}})}));
  ASSERT_TRUE(add);
  Delivery without_welcome = *add;
  // The welcome is dropped and the delivery re-signed, so the statement consistently names no
  // welcome.
  without_welcome.welcome.reset();
  without_welcome = host.sign_delivery(a, with_c, without_welcome);
  EXPECT_EQ(host.receive(with_c, c, without_welcome, 2).outcome, "Invalid");

  // Signed over a list without c: c's enrollment was never part of the change.
  const Delivery not_listing_c = host.sign_delivery(a, talk, *add);
  EXPECT_EQ(host.receive(talk, c, not_listing_c, 2).outcome, "Invalid");

  // None of the three refusals created a group for c.
  EXPECT_EQ(host.status(c, with_c)["epoch"], nullptr);
  EXPECT_EQ(host.receive(with_c, c, *add, 2).outcome, "ok");
  EXPECT_EQ(host.status(c, with_c), (nlohmann::json{{"epoch", 2}, {"cursor", 2}}));
}

// Two devices bootstrap the same conversation; a's bootstrap is delivered
// first, so b's own bootstrap can never be merged.
class CompetingBootstrapTest : public ::testing::Test {
 protected:
  // No group exists yet. Both devices are listed by hand, so each bootstrap is the first delivery
  // at sequence 1.
  void SetUp() override {
    a = host.add_party();
    b = host.add_party();
    talk.devices = nlohmann::json::array({a.entry, b.entry});
  }

  ConversationHost host;
  Party a;
  Party b;
  Conversation talk;
};

TEST_F(CompetingBootstrapTest, OwnBootstrapIsGivenUpAndTheOtherGroupJoined) {
  const nlohmann::json package = {{"device", b.ids.id}, {"ciphertext", host.key_package(b)}};
  // a's bootstrap carries b's package, and b's carries a's, so b could join either group.
  const std::optional<Delivery> winner = host.change_members(a, talk, "a-boot", nlohmann::json::array({package}));
  ASSERT_TRUE(winner);
  const nlohmann::json a_package = {{"device", a.ids.id}, {"ciphertext", host.key_package(a)}};
  ASSERT_TRUE(host.change_members(b, talk, "b-boot", nlohmann::json::array({a_package})));
  // Three app records with empty values: b's own request, the membership intent for this
  // conversation, and an unrelated request.
  for (const std::string& key : std::vector<std::string>{"request:b-boot", "membership-intent:" + talk.id, "request:other"}) {
    ASSERT_EQ(host.messaging(b, {{"operation", "write"}, {"key", key}, {"value", ""}}).outcome, "ok");
  }

  // Taking a's bootstrap at sequence 1 makes b give up its own pending bootstrap.
  ASSERT_EQ(host.receive(talk, b, *winner, 1).outcome, "ok");
  EXPECT_EQ(host.status(b, talk), (nlohmann::json{{"epoch", 1}, {"cursor", 1}}));
  const Outcome pending = host.messaging(b, {{"operation", "list"}, {"namespace", "membership"}, {"after", ""}});
  EXPECT_EQ(pending.value, nlohmann::json::array());
  const Outcome app = host.messaging(b, {{"operation", "list"}, {"namespace", "app"}, {"after", ""}});
  std::vector<std::string> keys;
  for (const auto& record : app.value) keys.push_back(record["key"]);
  // Both b-boot records are gone. "company-keys" and the unrelated request remain.
  EXPECT_EQ(keys, (std::vector<std::string>{"company-keys", "request:other"}));

  // a's own echo and a first message: both now share a's group.
  ASSERT_EQ(host.receive(talk, a, *winner, 1).outcome, "ok");
  const std::optional<Delivery> hello = host.send_message(a, talk, "one group");
  ASSERT_TRUE(hello);
  // b now shares a's group, so it decrypts a's first message at sequence 2.
  EXPECT_EQ(host.receive(talk, b, *hello, 2).outcome, "ok");
}

// More pending changes of other groups than one listing returns sort before
// the own bootstrap: it must still be found and given up, or b's cursor could
// never move again in this conversation.
TEST_F(CompetingBootstrapTest, OwnChangeIsFoundBehindAHundredChangesOfOtherGroups) {
  // One more than the page of 100 that a listing returns, as the page-size check in the loop below
  // assumes.
  constexpr int kOtherGroups = 101;
  // Conversations ordered by their "membership" record ids; the last one is
  // the contested conversation.
  std::map<std::string, std::string> by_record_id;
  // Draws conversation ids until 102 distinct record-id keys exist. Each key is the JSON array of
  // the base64 group name and the client id "own". The std::map keeps the keys sorted.
  while (by_record_id.size() < kOtherGroups + 1) {
    const std::string conversation = random_uuid();
    const std::string group = "vesk/" + host.installation() + "/" + conversation;
    by_record_id[nlohmann::json::array({base64_of(group), "own"}).dump()] = conversation;
  }
  // The contested conversation is the one whose record id sorts last, behind all 101 others.
  talk.id = std::prev(by_record_id.end())->second;
  // For each other conversation, b bootstraps alone with client id "own", leaving a pending change
  // under the sorted key.
  for (auto it = by_record_id.begin(); it != std::prev(by_record_id.end()); ++it) {
    Conversation other;
    other.id = it->second;
    other.devices = nlohmann::json::array({b.entry});
    ASSERT_EQ(host.membership(b, other, "own").outcome, "ok");
  }
  const nlohmann::json a_package = {{"device", a.ids.id}, {"ciphertext", host.key_package(a)}};
  // b's own bootstrap of the contested conversation, pending behind the 101 others.
  ASSERT_EQ(host.membership(b, talk, "own", nlohmann::json::array({a_package})).outcome, "ok");

  const nlohmann::json b_package = {{"device", b.ids.id}, {"ciphertext", host.key_package(b)}};
  const std::optional<Delivery> winner = host.change_members(a, talk, "a-boot", nlohmann::json::array({b_package}));
  ASSERT_TRUE(winner);
  // Taking a's bootstrap at sequence 1 succeeds only if b found and gave up its own change beyond
  // the first page.
  ASSERT_EQ(host.receive(talk, b, *winner, 1).outcome, "ok");
  EXPECT_EQ(host.status(b, talk), (nlohmann::json{{"epoch", 1}, {"cursor", 1}}));

  // The changes of the other groups are all still pending.
  std::size_t pending = 0;
  std::string after;
  for (;;) {
    const Outcome page =
        host.messaging(b, {{"operation", "list"}, {"namespace", "membership"}, {"after", after}});
    ASSERT_EQ(page.outcome, "ok");
    pending += page.value.size();
    // A page shorter than 100 is the last one. Otherwise the next page starts after the last key
    // returned.
    if (page.value.size() < 100) break;
    after = page.value.back()["key"];
  }
  // All 101 remain: only the contested conversation's change was given up.
  EXPECT_EQ(pending, static_cast<std::size_t>(kOtherGroups));
}

}  // namespace
}  // namespace vesk_test
