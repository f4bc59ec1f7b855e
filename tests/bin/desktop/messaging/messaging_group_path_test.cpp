// The group path of "messagingCommand": the order in which the conversation,
// the devices list and the enrollments are checked before a name is served,
// and the small conversation operations "status" and "discard". Run
// in-process through the messaging dispatcher on real files.
#include <gtest/gtest.h>

#include <string>

#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/messaging_fixtures.h"
#include "support/outcome.h"

namespace vesk_crypto::host {
namespace {

using json::JsonValue;
using vesk_test::MessagingDevice;
using vesk_test::outcome;

std::string text_of_value(const Result<json::ParsedJson>& value) {
  return value.ok() ? vesk_test::compact_text(*value) : outcome(value);
}

class GroupPathTest : public ::testing::Test {
 protected:
  GroupPathTest()
      : device_(root_.path()),
        company_(vesk_test::make_company_key(device_.installation())),
        untrusted_(vesk_test::make_company_key(device_.installation())),
        conversation_(vesk_test::random_lowercase_uuid()) {}

  void trust() {
    JsonValue members = JsonValue::empty_object();
    members.set("keys", vesk_test::trust_keys({company_}));
    ASSERT_EQ(outcome(device_.call("trust", members)), "ok");
  }

  JsonValue conversation_members() const {
    JsonValue members = JsonValue::empty_object();
    members.set("conversation", JsonValue(conversation_));
    return members;
  }

  // A payload with the conversation and one device approved by `approver`.
  JsonValue with_device(const vesk_test::CompanyKey& approver) const {
    JsonValue members = conversation_members();
    JsonValue::Array devices;
    devices.push_back(vesk_test::enrolled_entry(device_.installation(), vesk_test::make_enrolled_device(), approver));
    members.set("devices", JsonValue(std::move(devices)));
    return members;
  }

  vesk_test::MessagingRoot root_;
  MessagingDevice device_;
  vesk_test::CompanyKey company_;
  vesk_test::CompanyKey untrusted_;
  std::string conversation_;
};

TEST_F(GroupPathTest, ANameNotServedFailsOnlyAfterTheConversationAndTheDevices) {
  // The name "lists" is four to thirteen bytes long but no operation: it goes
  // to the group path, which looks at the conversation first.
  for (const char* name : {"lists", "", "List", "verifydevices", "sendMessage"}) {
    EXPECT_EQ(outcome(device_.call(name)), "Invalid") << name;
    // Without any trusted key, a valid conversation and devices list reach
    // the enrollment, which finds no list.
    EXPECT_EQ(outcome(device_.call(name, with_device(company_))), "Unavailable") << name;
    // The conversation is checked before the devices.
    JsonValue no_conversation = with_device(company_);
    no_conversation.erase("conversation");
    EXPECT_EQ(outcome(device_.call(name, no_conversation)), "Invalid") << name;
  }
  trust();
  for (const char* name : {"lists", "", "List", "verifydevices", "sendMessage"}) {
    EXPECT_EQ(outcome(device_.call(name, with_device(untrusted_))), "Unverified") << name;
    EXPECT_EQ(outcome(device_.call(name, with_device(company_))), "Invalid") << name;
    EXPECT_EQ(outcome(device_.call(name, conversation_members())), "Invalid") << name;
  }
}

TEST_F(GroupPathTest, VerifyDevicesNeedsNoConversation) {
  trust();
  JsonValue members = with_device(company_);
  members.erase("conversation");
  Result<json::ParsedJson> verified = device_.call("verifyDevices", members);
  EXPECT_EQ(text_of_value(verified), "true");
  EXPECT_EQ(outcome(device_.call("verifyDevices", with_device(untrusted_))), "Unverified");
}

TEST_F(GroupPathTest, StatusOfAConversationNeverJoined) {
  EXPECT_EQ(text_of_value(device_.call("status", conversation_members())), R"({"cursor":0,"epoch":null})");
  std::string upper = conversation_;
  upper[0] = 'F';
  upper[1] = 'F';
  JsonValue bad = JsonValue::empty_object();
  bad.set("conversation", JsonValue(upper));
  EXPECT_EQ(outcome(device_.call("status", bad)), "Invalid");
  EXPECT_EQ(outcome(device_.call("status")), "Invalid");
}

TEST_F(GroupPathTest, DiscardNeedsAPendingChange) {
  struct Case {
    const char* name;
    JsonValue client_id;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing pending", JsonValue("membership-1"), "Unavailable"},
      {"no client id", JsonValue(), "Invalid"},
      {"a client id that is a number", JsonValue::unsigned_number(1), "Invalid"},
      {"an empty client id", JsonValue(""), "Invalid"},
      {"a client id of 129 bytes", JsonValue(std::string(129, 'c')), "Invalid"},
  };
  for (const auto& c : cases) {
    JsonValue members = conversation_members();
    if (!c.client_id.is_null()) members.set("client_id", c.client_id);
    EXPECT_EQ(outcome(device_.call("discard", members)), c.expected) << c.name;
  }
}

TEST_F(GroupPathTest, DiscardingAPendingBootstrapDropsTheGroup) {
  // A bootstrap change of this device alone, prepared straight on the database.
  {
    auto database = vesk_test::expect_ok(open_database(device_.context(), false), "open");
    const IdentityPin self = vesk_test::expect_ok(database->identity(), "identity");
    const Bytes group_id = vesk_test::expect_ok(conversation_label(device_.context(), vesk_test::as_read(conversation_members())), "label");
    ASSERT_EQ(outcome(database->prepare_membership(group_id, "bootstrap-1", true, {}, {}, {self})), "ok");
  }
  Result<json::ParsedJson> status = device_.call("status", conversation_members());
  ASSERT_EQ(outcome(status), "ok");
  EXPECT_TRUE(status->view().member("epoch").is_unsigned());
  EXPECT_EQ(status->view().member("cursor").unsigned_integer(), 0u);

  JsonValue discard = conversation_members();
  discard.set("client_id", JsonValue("bootstrap-1"));
  EXPECT_EQ(text_of_value(device_.call("discard", discard)), "null");
  EXPECT_EQ(text_of_value(device_.call("status", conversation_members())), R"({"cursor":0,"epoch":null})");
  EXPECT_EQ(outcome(device_.call("discard", discard)), "Unavailable");
}

}  // namespace
}  // namespace vesk_crypto::host
