// The device-record operations of "messagingCommand" ("list", "read",
// "write", "sign", "proof", "trust", "trustedKeys", "packages", "applied") and
// the dispatcher's own checks, run in-process on real files under a
// temporary root.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/ed25519.h"
#include "bin/desktop/messaging/cache_operations.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/messaging/messaging.h"
#include "bin/desktop/messaging/signing_operations.h"
#include "bin/desktop/request/reply.h"
#include "delivery/delivery_statement.h"
#include "bin/desktop/messaging_fixtures.h"
#include "recovery/recovery_action.h"
#include "support/outcome.h"

namespace vesk_crypto::host {
namespace {

using json::JsonValue;
using vesk_test::base64_text;
using vesk_test::MessagingDevice;
using vesk_test::outcome;

using vesk_test::parse;

// Turns a call's result into one string to compare: the compact JSON text when the call succeeded,
// otherwise the error name that outcome gives, so one EXPECT_EQ checks either kind (for example
// "null" or "Invalid").
std::string text_of_value(const Result<json::ParsedJson>& value) {
  return value.ok() ? vesk_test::compact_text(*value) : outcome(value);
}

// Each test gets its own temporary root and one device whose vault and database files exist. The
// helpers build only the payload's members, and MessagingDevice::call adds the "operation" member.
class MessagingRecordsTest : public ::testing::Test {
 protected:
  // root_ is declared before device_, so it is built first and its path exists when the device
  // creates its files there.
  MessagingRecordsTest() : device_(root_.path()) {}

  // The "write" payload names no namespace, and the tests read the written records back from
  // "app".
  Result<json::ParsedJson> write(std::string key, JsonValue value) {
    JsonValue members = JsonValue::empty_object();
    members.set("key", JsonValue(std::move(key)));
    members.set("value", std::move(value));
    return device_.call("write", std::move(members));
  }
  Result<json::ParsedJson> read(std::string name_space, std::string key) {
    JsonValue members = JsonValue::empty_object();
    members.set("namespace", JsonValue(std::move(name_space)));
    members.set("key", JsonValue(std::move(key)));
    return device_.call("read", std::move(members));
  }
  // Always lists namespace "app"; `after` is the last key already returned, and it is empty for
  // the first page.
  Result<json::ParsedJson> list(std::string after) {
    JsonValue members = JsonValue::empty_object();
    members.set("namespace", JsonValue("app"));
    members.set("after", JsonValue(std::move(after)));
    return device_.call("list", std::move(members));
  }
  // `keys` is passed unchanged, so cases can hand in something that is not an array.
  Result<json::ParsedJson> trust(JsonValue keys) {
    JsonValue members = JsonValue::empty_object();
    members.set("keys", std::move(keys));
    return device_.call("trust", std::move(members));
  }

  // Members are destroyed in reverse order, so device_ goes before root_ removes the directory
  // with its files.
  vesk_test::MessagingRoot root_;
  MessagingDevice device_;
};

// The device's files are never created. Every payload in the loop gets "Unavailable": unknown
// names, an empty name, a number and no member at all. So the missing database is reported before
// the operation's name is looked at.
TEST(MessagingDispatch, WithoutADatabaseEveryOperationIsUnavailable) {
  vesk_test::MessagingRoot root;
  const MessagingDevice device(root.path(), vesk_test::random_lowercase_uuid(), /*create_files=*/false);
  // Checked before anything of the payload, a missing or bad name included.
  for (const char* payload : {R"({"operation":"list"})", R"({"operation":"encryptBytes"})",
                              R"({"operation":"lists"})", R"({"operation":""})", R"({"operation":7})", R"({})",
                              R"({"operation":"verifyDevices"})", R"({"operation":"status"})"}) {
    EXPECT_EQ(outcome(device.run(parse(payload))), "Unavailable") << payload;
  }
}

// With the files in place, the name's type is checked. An absent, numeric or null "operation", or
// a payload that is an array rather than an object, is "Invalid".
TEST_F(MessagingRecordsTest, OperationMustBeAString) {
  for (const char* payload : {R"({})", R"({"operation":7})", R"({"operation":null})", R"([])"}) {
    EXPECT_EQ(outcome(device_.run(parse(payload))), "Invalid") << payload;
  }
}

// Goes through messaging_command with a {"payload": ...} request, read back as from the pipe, so
// the reply line's exact format is checked.
TEST_F(MessagingRecordsTest, MessagingCommandWritesTheValueAsCompactTextInAString) {
  JsonValue request = JsonValue::empty_object();
  request.set("payload", parse(R"({"operation":"write","key":"k","value":"AAEC"})"));
  // The reply line shows the value as the compact text in the string.
  Result<ReplyValue> reply = messaging_command(device_.context(), vesk_test::as_read(request));
  ASSERT_EQ(outcome(reply), "ok");
  // The "result" member is a string that holds JSON text, so write's null arrives as "null" in
  // quotes.
  EXPECT_EQ(text_of(reply_line(reply)), "{\"result\":" R"("null")" "}\n");

  request.set("payload", parse(R"({"operation":"read","namespace":"app","key":"k"})"));
  reply = messaging_command(device_.context(), vesk_test::as_read(request));
  ASSERT_EQ(outcome(reply), "ok");
  // The stored text "AAEC" comes back as the compact text of a JSON string, with its quotes
  // escaped inside the result string.
  EXPECT_EQ(text_of(reply_line(reply)), "{\"result\":" R"("\"AAEC\"")" "}\n");
}

TEST_F(MessagingRecordsTest, WriteStoresReplacesAndDeletes) {
  ASSERT_EQ(text_of_value(write("note", JsonValue("aGVsbG8="))), "null");
  EXPECT_EQ(text_of_value(read("app", "note")), R"("aGVsbG8=")");
  // An empty text stores an empty record, which reads back as "".
  ASSERT_EQ(text_of_value(write("note", JsonValue(""))), "null");
  EXPECT_EQ(text_of_value(read("app", "note")), R"("")");

  // Any value that is not a string deletes the record.
  struct Case {
    const char* name;
    std::function<Result<json::ParsedJson>()> write;
  };
  // Each deletion is a lambda, so the record can be rewritten before each one runs. "no value"
  // builds its payload directly because the write helper always sets "value".
  const Case deletes[] = {
      {"null", [&] { return write("note", JsonValue()); }},
      {"a number", [&] { return write("note", JsonValue::unsigned_number(5)); }},
      {"no value", [&] { return device_.call("write", parse(R"({"key":"note"})")); }},
  };
  for (const auto& c : deletes) {
    ASSERT_EQ(text_of_value(write("note", JsonValue("AQ=="))), "null") << c.name;
    EXPECT_EQ(text_of_value(c.write()), "null") << c.name;
    // A deleted record reads as null, the same as a key that was never written.
    EXPECT_EQ(text_of_value(read("app", "note")), "null") << c.name;
  }
}

TEST_F(MessagingRecordsTest, WriteRefusesBadMembersAndKeepsTheRecord) {
  ASSERT_EQ(text_of_value(write("note", JsonValue("AQ=="))), "null");
  struct Case {
    const char* name;
    JsonValue payload;
  };
  // Each case must be "Invalid" and must leave "AQ==" stored. "AA" lacks its padding. "AB=="
  // decodes to one byte, but its second character has bits set past that byte. The last case is
  // kMaxCacheValue + 1 bytes, one over the largest accepted value.
  const Case cases[] = {
      {"no key", parse(R"({"value":"AA=="})")},
      {"a key that is a number", parse(R"({"key":1,"value":"AA=="})")},
      {"base64 without padding", parse(R"({"key":"note","value":"AA"})")},
      {"base64 with a non-zero trailing bit", parse(R"({"key":"note","value":"AB=="})")},
      {"a value one byte over the bound",
       parse(R"({"key":"note","value":")" + base64_text(Bytes(kMaxCacheValue + 1, 7)) + "\"}")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(device_.call("write", c.payload)), "Invalid") << c.name;
    EXPECT_EQ(text_of_value(read("app", "note")), R"("AQ==")") << c.name;
  }
  // The bound itself is accepted.
  EXPECT_EQ(text_of_value(write("note", JsonValue(base64_text(Bytes(kMaxCacheValue, 7))))), "null");
}

// "read" needs both a namespace and a key, and "list" needs both a namespace and "after". The
// "meta" namespace is refused by both. A key that is absent reads as null, and an empty namespace
// lists as [].
TEST_F(MessagingRecordsTest, ReadAndListTheirMembersAndNamespaces) {
  EXPECT_EQ(text_of_value(read("app", "missing")), "null");
  EXPECT_EQ(outcome(read("meta", "device")), "Invalid");
  EXPECT_EQ(outcome(device_.call("read", parse(R"({"namespace":"app"})"))), "Invalid");
  EXPECT_EQ(outcome(device_.call("list", parse(R"({"namespace":"app"})"))), "Invalid");
  EXPECT_EQ(outcome(device_.call("list", parse(R"({"after":""})"))), "Invalid");
  EXPECT_EQ(outcome(device_.call("list", parse(R"({"namespace":"meta","after":""})"))), "Invalid");
  EXPECT_EQ(text_of_value(list("")), "[]");
}

// Keys are padded to three digits, so text order matches number order (item-099 before item-100).
// Each value is the base64 of its own key, so any element can be checked by itself.
TEST_F(MessagingRecordsTest, ListingGoesOneHundredAtATimeInIdOrder) {
  for (int i = 0; i < 150; ++i) {
    char key[16];
    // "item-" plus three digits is 8 characters, plus the terminator, which fits in 16.
    std::snprintf(key, sizeof key, "item-%03d", i);
    ASSERT_EQ(text_of_value(write(key, JsonValue(base64_text(std::string_view(key))))), "null");
  }
  Result<json::ParsedJson> first = list("");
  ASSERT_EQ(outcome(first), "ok");
  ASSERT_EQ(vesk_test::elements_of(*first).size(), 100u);
  EXPECT_EQ(vesk_test::compact_text(vesk_test::elements_of(*first).front()),
            R"({"key":"item-000","value":")" + base64_text(std::string_view("item-000")) + "\"}");
  // The last key of a page is the cursor for the next page. `after` is exclusive: the second page
  // starts at item-100, not item-099.
  const std::string last_of_first(*vesk_test::elements_of(*first).back().member("key").string());
  EXPECT_EQ(last_of_first, "item-099");

  Result<json::ParsedJson> second = list(last_of_first);
  ASSERT_EQ(outcome(second), "ok");
  ASSERT_EQ(vesk_test::elements_of(*second).size(), 50u);
  EXPECT_EQ(vesk_test::elements_of(*second).front().member("key").string(), "item-100");
  EXPECT_EQ(vesk_test::elements_of(*second).back().member("key").string(), "item-149");
  // After the last key, the listing is an empty array, not an error.
  EXPECT_EQ(text_of_value(list("item-149")), "[]");
}

// Before any "trust", "trustedKeys" is "Unavailable" rather than an empty list.
TEST_F(MessagingRecordsTest, TrustStoresTheKeysSortedAndKeepsExtraMembers) {
  EXPECT_EQ(outcome(device_.call("trustedKeys")), "Unavailable");

  const vesk_test::CompanyKey company = vesk_test::make_company_key(device_.installation());
  const std::string id = company.id;
  const std::string enc = base64_text(company.encryption_public_key);
  const std::string sig = base64_text(company.signing_public_key);
  // Given in another member order, with a member the system never reads.
  const std::string given = R"([{"signing_public_key":")" + sig + R"(","label":{"name":"Acme"},"id":")" + id +
                            R"(","encryption_public_key":")" + enc + "\"}]";
  ASSERT_EQ(text_of_value(trust(parse(given))), "null");

  // Stored with members sorted by name: encryption_public_key, id, label, signing_public_key. The
  // unread "label" is kept with its value.
  const std::string stored = R"([{"encryption_public_key":")" + enc + R"(","id":")" + id +
                             R"(","label":{"name":"Acme"},"signing_public_key":")" + sig + "\"}]";
  EXPECT_EQ(text_of_value(device_.call("trustedKeys")), stored);
  // The list lives in the "app" record "company-keys", as base64 of exactly the text that
  // "trustedKeys" returns.
  EXPECT_EQ(text_of_value(read("app", "company-keys")), "\"" + base64_text(std::string_view(stored)) + "\"");
}

// Every refused case must leave the earlier list intact. The cases show that 1 to 10 entries are
// allowed, ids must be unique lowercase strings, and both keys must decode, with padding, to 32
// bytes each.
TEST_F(MessagingRecordsTest, ARefusedTrustLeavesThePreviousList) {
  const vesk_test::CompanyKey company = vesk_test::make_company_key(device_.installation());
  ASSERT_EQ(text_of_value(trust(vesk_test::trust_keys({company}))), "null");
  const std::string before = text_of_value(device_.call("trustedKeys"));

  // A valid key object with one member replaced.
  auto key_with = [&](std::string member, JsonValue value) {
    JsonValue key = vesk_test::make_company_key(device_.installation()).trusted_entry();
    key.set(std::move(member), std::move(value));
    return key;
  };
  auto keys_of = [](std::vector<JsonValue> keys) { return JsonValue(JsonValue::Array(std::move(keys))); };
  std::vector<JsonValue> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(vesk_test::make_company_key(device_.installation()).trusted_entry());
  const JsonValue twin = vesk_test::make_company_key(device_.installation()).trusted_entry();
  std::string upper_id = vesk_test::random_lowercase_uuid();
  // A random UUID starts with a hex digit; setting it to 'A' keeps the UUID's shape but adds a
  // capital letter.
  upper_id[0] = 'A';

  struct Case {
    const char* name;
    JsonValue keys;
  };
  // "an unpadded key" cuts the 44-character base64 of 32 bytes to 43, dropping its final '='. "two
  // keys of the same id" gives the second entry twin's id.
  const Case cases[] = {
      {"eleven keys", keys_of(eleven)},
      {"no keys", keys_of({})},
      {"not an array", twin},
      {"two keys of the same id", keys_of({twin, key_with("id", JsonValue(vesk_test::as_read(twin).view().member("id")))})},
      {"an id in capital letters", keys_of({key_with("id", JsonValue(upper_id))})},
      {"an id that is not a string", keys_of({key_with("id", JsonValue::unsigned_number(1))})},
      {"a 31-byte signing key", keys_of({key_with("signing_public_key", JsonValue(base64_text(Bytes(31, 1))))})},
      {"a 33-byte encryption key",
       keys_of({key_with("encryption_public_key", JsonValue(base64_text(Bytes(33, 1))))})},
      {"an unpadded key", keys_of({key_with("signing_public_key", JsonValue(base64_text(Bytes(32, 1)).substr(0, 43)))})},
      {"a key missing", keys_of({[&] {
         JsonValue key = twin;
         key.erase("encryption_public_key");
         return key;
       }()})},
      {"an element that is not an object", keys_of({JsonValue("key")})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(trust(c.keys)), "Invalid") << c.name;
    EXPECT_EQ(text_of_value(device_.call("trustedKeys")), before) << c.name;
  }
  // Ten keys is the bound.
  eleven.pop_back();
  EXPECT_EQ(text_of_value(trust(keys_of(eleven))), "null");
  EXPECT_EQ(vesk_test::elements_of(*device_.call("trustedKeys")).size(), 10u);
}

// Writing "company-keys" directly skips the checks of "trust". "trustedKeys" then hands out any
// stored JSON array as it is, and gives "Invalid" for an object or for text that is not JSON.
TEST_F(MessagingRecordsTest, WriteReachesTheTrustedKeysWithoutTheirChecks) {
  struct Case {
    const char* stored;
    const char* expected;  // "trustedKeys"
  };
  const Case cases[] = {
      {R"([1,"x"])", R"([1,"x"])"},  // an array of anything is handed out as it is
      {R"([])", R"([])"},
      {R"({"id":"x"})", "Invalid"},
      {R"(not json)", "Invalid"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(text_of_value(write("company-keys", JsonValue(base64_text(std::string_view(c.stored))))), "null");
    EXPECT_EQ(text_of_value(device_.call("trustedKeys")), c.expected) << c.stored;
  }
}

// A count of 50 gives 50 strings, and the first two differ. The count must be a whole number from
// 1 to 50 written as an integer, so 2.0, "2", 0, -1 and no count are all refused.
TEST_F(MessagingRecordsTest, PackagesUpToFifty) {
  Result<json::ParsedJson> fifty = device_.call("packages", parse(R"({"count":50})"));
  ASSERT_EQ(outcome(fifty), "ok");
  ASSERT_EQ(vesk_test::elements_of(*fifty).size(), 50u);
  EXPECT_NE(vesk_test::elements_of(*fifty)[0].string(), vesk_test::elements_of(*fifty)[1].string());
  for (const char* payload : {R"({"count":51})", R"({"count":2.0})", R"({"count":"2"})", R"({"count":0})",
                              R"({"count":-1})", R"({})"}) {
    EXPECT_EQ(outcome(device_.call("packages", parse(payload))), "Invalid") << payload;
  }
}

// A key with nothing pending is not an error: the reply is null.
TEST_F(MessagingRecordsTest, AppliedNeedsAStringKey) {
  EXPECT_EQ(text_of_value(device_.call("applied", parse(R"({"key":"nothing-pending"})"))), "null");
  for (const char* payload : {R"({"key":7})", R"({})", R"({"key":null})"}) {
    EXPECT_EQ(outcome(device_.call("applied", parse(payload))), "Invalid") << payload;
  }
}

// A delivery statement of `device` (installation and id).
std::string delivery_statement(std::string_view installation, std::string_view device, std::string_view kind) {
  // Conversation, client id, epoch and the empty lists are fixed; only installation, device and
  // kind vary between the tests.
  return R"({"installation":")" + std::string(installation) +
         R"(","conversation":"c","device":")" + std::string(device) + R"(","client_id":"m1","kind":")" +
         std::string(kind) +
         R"(","epoch":1,"roster":"r","packages":[],"attachments":[],"ciphertext":"x","welcome":"","recovery":""})";
}

// The statement is sent as base64. Statements that parse but name another device or a refused kind
// are "Unverified". Malformed, oversized, non-base64 or absent statements are "Invalid".
TEST_F(MessagingRecordsTest, SignChecksTheStatementAgainstTheDevice) {
  const Bytes signing_key = device_.enrolled_self().signing_public_key;
  const std::string statement = delivery_statement(device_.installation(), device_.context().id, "message");
  Result<json::ParsedJson> signature =
      device_.call("sign", parse(R"({"statement":")" + base64_text(std::string_view(statement)) + "\"}"));
  ASSERT_EQ(outcome(signature), "ok");
  const Result<Bytes> signature_bytes = decode_public_base64(*signature->view().string(), ed25519::kSignatureSize);
  ASSERT_TRUE(signature_bytes.ok());
  // The signature is checked over delivery_signing_bytes of the statement rather than its raw
  // text, with the device's signing key read from its database.
  EXPECT_TRUE(ed25519::verify(signing_key, delivery::delivery_signing_bytes(as_bytes(statement)), *signature_bytes));

  struct Case {
    const char* name;
    // Spliced in as raw JSON, so the "absent" case can be the literal null.
    std::string statement_member;  // the payload's "statement" value, as JSON
    const char* expected;
  };
  const Case cases[] = {
      {"another device's statement",
       "\"" + base64_text(std::string_view(delivery_statement(device_.installation(), "other", "message"))) + "\"",
       "Unverified"},
      {"a refused kind",
       "\"" + base64_text(std::string_view(delivery_statement(device_.installation(), device_.context().id, "x"))) +
           "\"",
       "Unverified"},
      {"not a statement", "\"" + base64_text(std::string_view("{}")) + "\"", "Invalid"},
      {"over the bound", "\"" + base64_text(Bytes(kMaxDeliveryStatement + 1, ' ')) + "\"", "Invalid"},
      {"not base64", "\"{}\"", "Invalid"},
      {"absent", "null", "Invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(device_.call("sign", parse(R"({"statement":)" + c.statement_member + "}"))), c.expected)
        << c.name;
  }
}

// "proof" of this device's own recovery step: the statement and the members
// that the front end expects.
class ProofTest : public MessagingRecordsTest {
 protected:
  // A "proved" or "completed" style step with all ten members naming this device. custodian_key is
  // null, the keys are the database's signing key and the vault's recipient key, and each call
  // makes a fresh request id.
  JsonValue own_action(std::string_view action) {
    const vesk_test::EnrolledDevice self = device_.enrolled_self();
    JsonValue statement = JsonValue::empty_object();
    statement.set("action", JsonValue(std::string(action)));
    statement.set("custodian_key", JsonValue());
    statement.set("device", JsonValue(device_.context().id));
    statement.set("encryption_public_key", JsonValue(base64_text(self.encryption_public_key)));
    statement.set("expires_at", JsonValue("2099-01-01T00:00:00Z"));
    statement.set("installation", JsonValue(device_.installation()));
    statement.set("reason", JsonValue("lost phone"));
    statement.set("request", JsonValue(vesk_test::random_lowercase_uuid()));
    statement.set("signing_public_key", JsonValue(base64_text(self.signing_public_key)));
    statement.set("user", JsonValue(device_.context().account));
    return statement;
  }

  // The payload whose "expectedInit" equals the statement.
  static JsonValue proof_payload(const JsonValue& statement) {
    // The same statement goes twice: as base64 of its compact text to be signed, and as the parsed
    // "expectedInit" that it must equal.
    JsonValue members = JsonValue::empty_object();
    members.set("statement", JsonValue(base64_text(std::string_view(vesk_test::compact_text(statement)))));
    members.set("expectedInit", statement);
    return members;
  }
};

TEST_F(ProofTest, SignsTheDevicesOwnStepWithItsKey) {
  // Both the "proved" and "completed" actions are signed.
  for (const char* action : {"proved", "completed"}) {
    const JsonValue statement = own_action(action);
    Result<json::ParsedJson> signature = device_.call("proof", proof_payload(statement));
    ASSERT_EQ(outcome(signature), "ok") << action;
    const Result<Bytes> signature_bytes = decode_public_base64(*signature->view().string(), ed25519::kSignatureSize);
    ASSERT_TRUE(signature_bytes.ok());
    const Bytes statement_bytes = to_bytes(as_bytes(vesk_test::compact_text(statement)));
    // The IdentityPin carries only the device's signing key (its first member is left empty), and
    // it checks the signature over the exact compact bytes that were sent.
    EXPECT_EQ(outcome(recovery::verify_recovery_action(IdentityPin{{}, device_.enrolled_self().signing_public_key},
                                                       statement_bytes, *signature_bytes)),
              "ok")
        << action;
  }
}

TEST_F(ProofTest, RefusesStatementsThatAreNotTheDevicesOwnStep) {
  const vesk_test::CompanyKey other = vesk_test::make_company_key(device_.installation());
  struct Case {
    const char* name;
    std::string member;
    JsonValue value;
  };
  // Each case changes one member of an otherwise valid own step. Approvals, custodian keys,
  // another user, device or installation, the vault's key in place of the database's, another
  // recovery key and unpadded keys are all "Invalid".
  const Case cases[] = {
      {"an approval", "action", JsonValue("approved")},
      {"a custodian key", "custodian_key", JsonValue(other.id)},
      {"another user", "user", JsonValue(vesk_test::random_lowercase_uuid())},
      {"another device", "device", JsonValue(vesk_test::random_lowercase_uuid())},
      {"another installation", "installation", JsonValue(vesk_test::random_lowercase_uuid())},
      {"the vault's signing key instead of the device's", "signing_public_key",
       JsonValue(base64_text(
           vesk_test::expect_ok(open_vault(device_.context(), false), "vault").signing_identity()->signing_key))},
      {"another recovery key", "encryption_public_key", JsonValue(base64_text(other.encryption_public_key))},
      {"a signing key without padding", "signing_public_key",
       JsonValue(base64_text(device_.enrolled_self().signing_public_key).substr(0, 43))},
  };
  for (const auto& c : cases) {
    JsonValue statement = own_action("proved");
    statement.set(c.member, c.value);
    EXPECT_EQ(outcome(device_.call("proof", proof_payload(statement))), "Invalid") << c.name;
  }

  // A statement other than the one the front end expects.
  JsonValue payload = proof_payload(own_action("proved"));
  // own_action draws a new request id, so this "expectedInit" differs from the statement only in
  // "request".
  payload.set("expectedInit", own_action("proved"));  // another request id
  EXPECT_EQ(outcome(device_.call("proof", payload)), "Invalid");
  // A null "expectedInit" is refused in the same way.
  payload.set("expectedInit", JsonValue());
  EXPECT_EQ(outcome(device_.call("proof", payload)), "Invalid");
}

// Only the database is created. The statement has just two members, yet the reply is "Unavailable"
// rather than "Invalid", so the missing vault file is reported before the statement is checked in
// full.
TEST(Proof, WithoutAVaultFileIsUnavailable) {
  vesk_test::MessagingRoot root;
  const MessagingDevice device(root.path(), vesk_test::random_lowercase_uuid(), /*create_files=*/false);
  ASSERT_EQ(outcome(open_database(device.context(), true)), "ok");
  JsonValue statement = parse(R"({"action":"proved"})");
  statement.set("installation", JsonValue(device.installation()));
  JsonValue members = JsonValue::empty_object();
  members.set("statement", JsonValue(base64_text(std::string_view(vesk_test::compact_text(statement)))));
  members.set("expectedInit", statement);
  EXPECT_EQ(outcome(device.call("proof", members)), "Unavailable");
}

}  // namespace
}  // namespace vesk_crypto::host
