// "membership" through the built program: this device must be listed with its
// own keys, packages must name listed devices and stay within their bound,
// and a repeated request is answered with the stored change.
#include <gtest/gtest.h>

#include "bin/desktop/conversation_fixtures.h"

namespace vesk_test {
namespace {

class MembershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = host.add_party();
    b = host.add_party();
    talk.devices = nlohmann::json::array({a.entry, b.entry});
  }

  nlohmann::json package_for(const Party& party) {
    return {{"device", party.ids.id}, {"ciphertext", host.key_package(party)}};
  }

  ConversationHost host;
  Party a;
  Party b;
  Conversation talk;
};

TEST_F(MembershipTest, BootstrapCreatesTheGroupWithTheListedDevices) {
  const Outcome prepared = host.membership(a, talk, "boot", nlohmann::json::array({package_for(b)}));
  ASSERT_EQ(prepared.outcome, "ok");
  EXPECT_EQ(prepared.value["bootstrap"], true);
  EXPECT_EQ(prepared.value["epoch"], 0);
  EXPECT_TRUE(prepared.value["welcome"].is_string());
  EXPECT_TRUE(prepared.value["ciphertext"].is_string());
}

TEST_F(MembershipTest, ThisDeviceMustBeListed) {
  Conversation without_a;
  without_a.devices = nlohmann::json::array({b.entry});
  EXPECT_EQ(host.membership(a, without_a, "boot").outcome, "Unverified");
}

TEST_F(MembershipTest, ThisDeviceMustBeListedWithItsOwnSigningKey) {
  // An entry for a's id whose approval is genuine but names another key.
  EnrolledDevice impostor = a.enrolled;
  impostor.signing_public_key = make_enrolled_device().signing_public_key;
  Conversation listed;
  listed.devices =
      nlohmann::json::array({to_nlohmann(enrolled_entry(host.installation(), impostor, host.company())), b.entry});
  EXPECT_EQ(host.membership(a, listed, "boot").outcome, "Invalid");
}

TEST_F(MembershipTest, PackagesAreCheckedInOrderAgainstTheList) {
  const nlohmann::json unlisted = {{"device", random_uuid()}, {"ciphertext", host.key_package(b)}};
  const std::string at_bound = base64_text(std::string(16'384, 'k'));
  const std::string over_bound = base64_text(std::string(16'385, 'k'));
  const auto package = [&](const std::string& ciphertext) {
    return nlohmann::json::object({{"device", b.ids.id}, {"ciphertext", ciphertext}});
  };
  struct Case {
    const char* name;
    nlohmann::json packages;
    const char* outcome;
  };
  // A bad package before an unlisted one shows which check came first.
  const Case cases[] = {
      {"unlisted device", nlohmann::json::array({unlisted}), "Unverified"},
      {"16,385 bytes, then unlisted", nlohmann::json::array({package(over_bound), unlisted}), "Invalid"},
      {"16,384 bytes pass the reader", nlohmann::json::array({package(at_bound), unlisted}), "Unverified"},
      {"ciphertext not base64", nlohmann::json::array({package("not base64")}), "Invalid"},
      {"ciphertext absent", nlohmann::json::array({nlohmann::json::object({{"device", b.ids.id}})}), "Invalid"},
      {"packages not an array", package(at_bound), "Invalid"},
      // More adds than listed devices can never match the pins; every element
      // is still read, in order, first.
      {"more packages than listed devices",
       nlohmann::json::array({package(at_bound), package(at_bound), package(at_bound)}), "Unverified"},
      {"more packages than listed devices, the last unreadable",
       nlohmann::json::array({package(at_bound), package(at_bound), package("not base64")}), "Invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json payload = {{"operation", "membership"},   {"conversation", talk.id}, {"devices", talk.devices},
                              {"packages", c.packages},      {"client_id", "boot"}};
    EXPECT_EQ(host.messaging(a, payload).outcome, c.outcome);
  }
  // Nothing of the refused requests was kept.
  EXPECT_EQ(host.status(a, talk)["epoch"], nullptr);
}

TEST_F(MembershipTest, ClientIdMustBeText) {
  nlohmann::json payload = {{"operation", "membership"}, {"conversation", talk.id}, {"devices", talk.devices},
                            {"packages", nlohmann::json::array()}, {"client_id", 7}};
  EXPECT_EQ(host.messaging(a, payload).outcome, "Invalid");
}

TEST_F(MembershipTest, RepeatedBootstrapIsAnsweredWithTheStoredChange) {
  const Outcome first = host.membership(a, talk, "boot", nlohmann::json::array({package_for(b)}));
  ASSERT_EQ(first.outcome, "ok");
  // The group made by the first request now exists; the repeat is still the
  // same change, whatever packages it carries.
  const Outcome again = host.membership(a, talk, "boot", nlohmann::json::array({package_for(b)}));
  ASSERT_EQ(again.outcome, "ok");
  EXPECT_EQ(again.value, first.value);
}

TEST_F(MembershipTest, RepeatedCommitIsAnsweredWithTheStoredChange) {
  Conversation live = host.start({&a, &b});
  Party c = host.add_party();
  live.devices.push_back(c.entry);
  const Outcome first = host.membership(a, live, "add-c", nlohmann::json::array({package_for(c)}));
  ASSERT_EQ(first.outcome, "ok");
  EXPECT_EQ(first.value["bootstrap"], false);
  EXPECT_EQ(first.value["epoch"], 1);
  const Outcome again = host.membership(a, live, "add-c", nlohmann::json::array({package_for(c)}));
  ASSERT_EQ(again.outcome, "ok");
  EXPECT_EQ(again.value, first.value);
}

}  // namespace
}  // namespace vesk_test
