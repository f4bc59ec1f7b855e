// "messagingCommand" through the built program: the cases where the order of
// the checks decides the code the front end sees, and the reply's form.
#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "bin/desktop/messaging_fixtures.h"

namespace vesk_crypto::host {
namespace {

using json::JsonValue;
using vesk_test::MessagingDevice;

using vesk_test::parse;

// Sets devices on a copy of members, so one base object such as the conversation payload can feed
// several steps.
JsonValue with_devices(JsonValue members, const std::vector<JsonValue>& entries) {
  members.set("devices", JsonValue(JsonValue::Array(entries)));
  return members;
}

// All steps go to one run of the program, in order, so the trust step changes what later steps
// see: verifyDevices gives Unavailable before it and Unverified after.
TEST(MessagingOrderProcess, OrderOfChecksDecidesTheCode) {
  vesk_test::MessagingRoot root;
  const MessagingDevice device(root.path());
  // A device of a new installation whose files are not created, so any request for it meets a
  // missing database.
  const MessagingDevice no_files(root.path(), vesk_test::random_lowercase_uuid(), /*create_files=*/false);
  const vesk_test::CompanyKey company = vesk_test::make_company_key(device.installation());
  const vesk_test::CompanyKey untrusted = vesk_test::make_company_key(device.installation());
  const std::string installation = device.installation();
  const JsonValue trusted_entry = vesk_test::enrolled_entry(installation, vesk_test::make_enrolled_device(), company);
  const JsonValue untrusted_entry =
      vesk_test::enrolled_entry(installation, vesk_test::make_enrolled_device(), untrusted);
  JsonValue conversation = JsonValue::empty_object();
  conversation.set("conversation", JsonValue(vesk_test::random_lowercase_uuid()));
  JsonValue trust = JsonValue::empty_object();
  trust.set("keys", vesk_test::trust_keys({company}));

  // A sealed attachment whose digest is then given in capital letters.
  JsonValue attachment = conversation;
  attachment.set("id", JsonValue(vesk_test::random_lowercase_uuid()));
  const Bytes sealed(40, 3);
  attachment.set("bytes", JsonValue(vesk_test::base64_text(sealed)));
  attachment.set("key", JsonValue(vesk_test::base64_text(Bytes(32, 4))));
  // The digest of the sealed bytes, correct except for letter case once uppercased below.
  std::string upper_digest = to_lower_hex(sha256(sealed));
  for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  attachment.set("digest", JsonValue(upper_digest));

  struct Step {
    const char* name;
    std::string line;
    const char* expected;
  };
  // Steps six and seven differ only in which key approved the entry. An untrusted approver stops
  // the unserved name at Unverified; a trusted one lets it reach the name check and fail as
  // Invalid.
  const Step steps[] = {
      {"encryptBytes without a database file, although it needs no record",
       no_files.request_line(MessagingDevice::payload("encryptBytes", attachment)), "Unavailable"},
      {"an unlisted name of a listed length goes to the group path and needs a conversation",
       device.request_line(MessagingDevice::payload("lists")), "Invalid"},
      {"verifyDevices before any trust", device.request_line(MessagingDevice::payload(
                                             "verifyDevices", with_devices(JsonValue::empty_object(), {trusted_entry}))),
       "Unavailable"},
      {"trust", device.request_line(MessagingDevice::payload("trust", trust)), "ok"},
      {"verifyDevices with an untrusted approving key",
       device.request_line(MessagingDevice::payload(
           "verifyDevices", with_devices(JsonValue::empty_object(), {trusted_entry, untrusted_entry}))),
       "Unverified"},
      {"an unserved name with an untrusted enrollment",
       device.request_line(MessagingDevice::payload("forward", with_devices(conversation, {untrusted_entry}))),
       "Unverified"},
      {"an unserved name with everything valid",
       device.request_line(MessagingDevice::payload("forward", with_devices(conversation, {trusted_entry}))),
       "Invalid"},
      {"decryptBytes with the digest in capital letters, before any opening",
       device.request_line(MessagingDevice::payload("decryptBytes", attachment)), "Invalid"},
  };
  std::vector<std::string> lines;
  for (const auto& step : steps) lines.push_back(step.line);
  // One reply line is expected per request line, matched by position.
  const std::vector<vesk_test::MessagingReply> replies = vesk_test::run_messaging_lines(root.path(), lines);
  // Asserted first, so the loop never reads a missing reply.
  ASSERT_EQ(replies.size(), std::size(steps));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].outcome, steps[i].expected) << steps[i].name << ": " << replies[i].line;
  }
}

// A result member holds the value as compact JSON text inside a string, not as nested JSON.
TEST(MessagingOrderProcess, AValueIsCompactTextInsideAString) {
  vesk_test::MessagingRoot root;
  const MessagingDevice device(root.path());
  const std::vector<vesk_test::MessagingReply> replies = vesk_test::run_messaging_lines(
      root.path(), {device.request_line(MessagingDevice::payload("write", parse(R"({"key":"k","value":"AQI="})"))),
                    device.request_line(MessagingDevice::payload("list", parse(R"({"namespace":"app","after":""})")))});
  ASSERT_EQ(replies.size(), 2u);
  // write yields null, sent as the string null.
  EXPECT_EQ(replies[0].line, R"({"result":"null"})");
  // list returns the written record as an array of key and value, escaped inside the string.
  EXPECT_EQ(replies[1].line, R"({"result":"[{\"key\":\"k\",\"value\":\"AQI=\"}]"})");
}

}  // namespace
}  // namespace vesk_crypto::host
