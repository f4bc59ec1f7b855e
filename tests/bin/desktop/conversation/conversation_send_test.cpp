// "send" through the built program: who the message may go to (the group's
// members exactly the listed devices, the recovery keys exactly the trusted
// ones), how its audience and recipients are formed, and the order of checks
// that decides each code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "bin/desktop/conversation_fixtures.h"

namespace vesk_test {
namespace {

// a and b in a live group.
class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = host.add_party();
    b = host.add_party();
    talk = host.start({&a, &b});
  }

  ConversationHost host;
  Party a;
  Party b;
  Conversation talk;
};

TEST_F(SendTest, DevicesListMustBeExactlyTheGroup) {
  Party c = host.add_party();
  Conversation only_a = talk;
  only_a.devices = nlohmann::json::array({a.entry});
  Conversation with_c = talk;
  with_c.devices.push_back(c.entry);
  // only_a drops b and with_c adds a party outside the group, so both a subset and a superset of
  // the members must come back "Invalid"; the check is set equality, not containment.
  for (const Conversation* listed : {&only_a, &with_c}) {
    EXPECT_EQ(host.messaging(a, host.send_payload(*listed, random_uuid(), "hi")).outcome, "Invalid");
  }
  // Each copy changed only its own devices list, so the fixture's conversation still lists exactly
  // a and b, and the same send with it must succeed.
  EXPECT_EQ(host.messaging(a, host.send_payload(talk, random_uuid(), "hi")).outcome, "ok");
}

TEST_F(SendTest, KeysMustBeExactlyTheTrustedKeysInAnyOrder) {
  const CompanyKey second = make_company_key(host.installation());
  // a now trusts two keys of the same installation: the host's company key and a second one, in
  // that order.
  ASSERT_EQ(host.trust(a, {host.company(), second}).outcome, "ok");
  // trusted_keys turns a list of company keys into the array form that "keys" takes; [0] picks the
  // single entry made for one key.
  const nlohmann::json first_key = ConversationHost::trusted_keys({host.company()})[0];
  const nlohmann::json second_key = ConversationHost::trusted_keys({second})[0];
  const CompanyKey stranger = make_company_key(host.installation());
  // with_label equals second_key plus one member, and changed keeps second_key's id but carries
  // first_key's encryption key; each differs from a trusted entry in exactly one way.
  nlohmann::json with_label = second_key;
  with_label["label"] = "extra member";
  nlohmann::json changed = second_key;
  changed["encryption_public_key"] = first_key["encryption_public_key"];

  struct Case {
    const char* name;
    nlohmann::json keys;
    const char* outcome;
  };
  // Only a permutation of exactly the trusted entries is "ok". "one repeated instead of another"
  // has the right length, 2, but lacks second_key, so the check compares contents and not just
  // counts.
  const Case cases[] = {
      {"stored order", nlohmann::json::array({first_key, second_key}), "ok"},
      {"reordered", nlohmann::json::array({second_key, first_key}), "ok"},
      {"one missing", nlohmann::json::array({first_key}), "Invalid"},
      {"one extra", nlohmann::json::array({first_key, second_key, ConversationHost::trusted_keys({stranger})[0]}),
       "Invalid"},
      {"one repeated instead of another", nlohmann::json::array({first_key, first_key}), "Invalid"},
      {"an extra member", nlohmann::json::array({first_key, with_label}), "Invalid"},
      {"a changed member", nlohmann::json::array({first_key, changed}), "Invalid"},
      {"not an array", first_key, "Invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh client id, so no case can be answered as a repeat of an earlier
    // request.
    nlohmann::json payload = host.send_payload(talk, random_uuid(), "hi");
    payload["keys"] = c.keys;
    EXPECT_EQ(host.messaging(a, payload).outcome, c.outcome);
  }
}

TEST_F(SendTest, RecipientsAreInAscendingKeyIdOrderWhateverTheStoredOrder) {
  const CompanyKey high = make_company_key(host.installation(), "00000000-0000-4000-8000-00000000c0de",
                                           "ffffffff-0000-4000-8000-000000000000");
  const CompanyKey low = make_company_key(host.installation(), "00000000-0000-4000-8000-00000000c0de",
                                          "00000000-0000-4000-8000-000000000000");
  // Trusted as high, company, low, and sent below as low, high, company; neither order is sorted,
  // so any ascending order in the result must come from the send itself.
  ASSERT_EQ(host.trust(a, {high, host.company(), low}).outcome, "ok");
  nlohmann::json payload = host.send_payload(talk, random_uuid(), "hi");
  payload["keys"] = ConversationHost::trusted_keys({low, high, host.company()});
  const Outcome sent = host.messaging(a, payload);
  ASSERT_EQ(sent.outcome, "ok");
  // The "recovery" value is base64 of JSON text whose "recipients" array holds one wrapped entry
  // per key, each naming the key_id it was made for.
  const nlohmann::json envelope = nlohmann::json::parse(text_of_base64(sent.value["recovery"]));
  std::vector<std::string> ids;
  for (const auto& wrapped : envelope["recipients"]) ids.push_back(wrapped["recipient"]["key_id"]);
  std::vector<std::string> expected = {low.id, host.company().id, high.id};
  // Sorting the three ids gives the expected order without assuming where the company key's id
  // falls between low and high.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  // low's id, all zeros apart from the version digits, sorts before any other id of this form, so
  // it must lead whatever the stored order was.
  EXPECT_EQ(ids.front(), low.id);
}

TEST(SendAudience, TwoDevicesOfOneUserGiveOneAudienceEntry) {
  ConversationHost same_user_host;
  Party first = same_user_host.add_party();
  // second shares first's account id, so the group holds three devices but only two users.
  Party second = same_user_host.add_party(first.ids.account);
  Party other = same_user_host.add_party();
  Conversation three = same_user_host.start({&first, &second, &other});
  const std::optional<Delivery> message = same_user_host.send_message(first, three, "to both users");
  ASSERT_TRUE(message);
  const nlohmann::json record = ConversationHost::record_of(same_user_host.receive(three, other, *message, 2));
  // The audience names users, not devices: first and second collapse into one entry, and the
  // entries are in ascending order.
  std::vector<std::string> users = {first.ids.account, other.ids.account};
  std::sort(users.begin(), users.end());
  EXPECT_EQ(record["audience"], nlohmann::json(users));
}

TEST_F(SendTest, ClientIdMustBeALowercaseUuid) {
  std::string upper = random_uuid();
  // Uppercasing changes only the hex letters, so this is otherwise a valid uuid; it is refused for
  // its case alone.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(host.messaging(a, host.send_payload(talk, upper, "hi")).outcome, "Invalid");
  // "message-1" is not a uuid in any case.
  EXPECT_EQ(host.messaging(a, host.send_payload(talk, "message-1", "hi")).outcome, "Invalid");
}

TEST_F(SendTest, BodyMustBeText) {
  nlohmann::json payload = host.send_payload(talk, random_uuid(), "hi");
  // A number where the body text belongs.
  payload["body"] = 5;
  EXPECT_EQ(host.messaging(a, payload).outcome, "Invalid");
}

TEST_F(SendTest, RepeatedRequestInTheSameEpochGivesTheSamePacket) {
  // The same payload, and so the same client id, is sent twice with no change to the group or
  // trust in between.
  const nlohmann::json payload = host.send_payload(talk, random_uuid(), "once");
  const Outcome first = host.messaging(a, payload);
  const Outcome again = host.messaging(a, payload);
  ASSERT_EQ(first.outcome, "ok");
  // The whole returned value must match, not only the outcome code.
  EXPECT_EQ(again.value, first.value);
}

TEST(SendWithoutGroup, ConversationWithoutGroupFailsBeforeKeysAreRead) {
  ConversationHost host;
  Party a = host.add_party();
  Conversation lonely;
  lonely.devices = nlohmann::json::array({a.entry});
  nlohmann::json payload = host.send_payload(lonely, random_uuid(), "hi");
  // keys is not even an array here; the result is "Unavailable", not "Invalid", so the missing
  // group is detected before keys are read.
  payload["keys"] = "not even an array";
  EXPECT_EQ(host.messaging(a, payload).outcome, "Unavailable");
}

TEST(SendWithoutTrust, DeviceThatTrustsNoKeyIsUnavailable) {
  ConversationHost host;
  Party a = host.add_party();
  // A second device that never ran "trust": its own enrollment check cannot
  // find a trusted key list.
  Party untrusting;
  // New device and account ids in the host's installation, opened with create set but never given
  // any trusted key list.
  untrusting.ids = DeviceIds{host.installation(), random_uuid(), random_uuid(), random_storage_key()};
  nlohmann::json open = request(untrusting.ids, "openMessagingDevice");
  open["create"] = true;
  ASSERT_EQ(host.call(open).outcome, "ok");
  Conversation talk;
  talk.devices = nlohmann::json::array({a.entry});
  // With no trusted key list the send fails as "Unavailable", not "Invalid", even though the
  // request itself is well formed.
  EXPECT_EQ(host.messaging(untrusting, host.send_payload(talk, random_uuid(), "hi")).outcome, "Unavailable");
}

}  // namespace
}  // namespace vesk_test
