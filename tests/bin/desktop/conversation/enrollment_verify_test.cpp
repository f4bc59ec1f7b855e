// The enrollment proof of listed devices, the devices list, the trusted key
// lookup and the Context of a request, run in-process against a real device
// database under a temporary root.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bin/desktop/conversation/conversation.h"
#include "bin/desktop/conversation/history_context.h"
#include "bin/desktop/conversation/device_enrollment.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/trusted_keys.h"
#include "bin/desktop/messaging_fixtures.h"
#include "support/outcome.h"

namespace vesk_crypto::host {
namespace {

using json::JsonValue;
using vesk_test::CompanyKey;
using vesk_test::EnrolledDevice;
using vesk_test::MessagingDevice;
using vesk_test::outcome;

using vesk_test::parse;

// Wraps a device array as the {"devices": [...]} payload that both "verifyDevices" and
// read_devices read.
JsonValue devices_payload(JsonValue::Array devices) {
  JsonValue members = JsonValue::empty_object();
  members.set("devices", JsonValue(std::move(devices)));
  return members;
}

// Builds the {"keys": ...} payload of "trust" from company keys.
JsonValue trust_payload(const std::vector<CompanyKey>& keys) {
  JsonValue members = JsonValue::empty_object();
  members.set("keys", vesk_test::trust_keys(keys));
  return members;
}

// A device whose database trusts two company keys, and a third key that it
// does not trust.
class EnrollmentTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so root_ exists before device_ opens under
  // root_.path(), and device_ exists before the three keys are made for its installation. Only
  // company_ and second_company_ are ever trusted, by trust_both.
  EnrollmentTest()
      : device_(root_.path()),
        company_(vesk_test::make_company_key(device_.installation())),
        second_company_(vesk_test::make_company_key(device_.installation())),
        untrusted_(vesk_test::make_company_key(device_.installation())) {}

  // ASSERT_EQ in a helper returns only from the helper, so a test calling it keeps running after a
  // failed "trust".
  void trust_both() { ASSERT_EQ(outcome(device_.call("trust", trust_payload({company_, second_company_}))), "ok"); }

  // "verifyDevices" of one entry.
  std::string verify_one(JsonValue entry) const {
    JsonValue::Array devices;
    devices.push_back(std::move(entry));
    // Only the outcome code is kept, so cases compare plain strings such as "ok" or "Invalid".
    return outcome(device_.call("verifyDevices", devices_payload(std::move(devices))));
  }

  vesk_test::MessagingRoot root_;
  MessagingDevice device_;
  CompanyKey company_;
  CompanyKey second_company_;
  CompanyKey untrusted_;
};

// alice and bob are approved by different trusted keys, so both keys of the list are used; the
// call answers ok with the boolean true.
TEST_F(EnrollmentTest, TwoEnrolledDevicesVerifyAndGiveTheirPins) {
  trust_both();
  const EnrolledDevice alice = vesk_test::make_enrolled_device();
  const EnrolledDevice bob = vesk_test::make_enrolled_device();
  JsonValue::Array devices;
  devices.push_back(vesk_test::enrolled_entry(device_.installation(), alice, company_));
  devices.push_back(vesk_test::enrolled_entry(device_.installation(), bob, second_company_));
  Result<json::ParsedJson> verified = device_.call("verifyDevices", devices_payload(devices));
  ASSERT_EQ(outcome(verified), "ok");
  EXPECT_EQ(verified->view().boolean(), true);

  // The pin of an entry is its credential (the identity label) and its key.
  auto database = vesk_test::expect_ok(open_database(device_.context(), false), "open");
  // devices[1] is bob's entry; verify_enrollment checks that single entry and gives the pin that
  // the other checks rely on.
  Result<IdentityPin> pin = verify_enrollment(device_.context(), *database, vesk_test::as_read(devices[1]));
  ASSERT_EQ(outcome(pin), "ok");
  const std::string label = vesk_test::identity_label(device_.installation(), bob.user, bob.id);
  // The credential is the bytes of the label built from installation, user and device id, so a pin
  // ties a key to one device of one user of one installation.
  EXPECT_EQ(pin->credential, to_bytes(as_bytes(label)));
  EXPECT_EQ(pin->signing_key, bob.signing_public_key);
}

TEST_F(EnrollmentTest, BeforeAnyTrustTheListIsUnavailable) {
  const EnrolledDevice alice = vesk_test::make_enrolled_device();
  // Without trust_both no "company-keys" record exists, so even a correctly approved entry is
  // "Unavailable", never "Unverified" or "Invalid".
  EXPECT_EQ(verify_one(vesk_test::enrolled_entry(device_.installation(), alice, company_)), "Unavailable");
}

TEST_F(EnrollmentTest, ATrustedKeyListThatIsNotAnArrayIsInvalid) {
  // "write" reaches the record without the checks of "trust".
  JsonValue members = JsonValue::empty_object();
  // The record is given the JSON object {"id":1} as base64 text, so it exists but is not an array;
  // the result is "Invalid", unlike the "Unavailable" of a missing record.
  members.set("key", JsonValue("company-keys"));
  members.set("value", JsonValue(vesk_test::base64_text(std::string_view(R"({"id":1})"))));
  ASSERT_EQ(outcome(device_.call("write", members)), "ok");
  const EnrolledDevice alice = vesk_test::make_enrolled_device();
  EXPECT_EQ(verify_one(vesk_test::enrolled_entry(device_.installation(), alice, company_)), "Invalid");
}


// A correct approval of `device` by `signer` with one member changed.
JsonValue approval_with(const CompanyKey& signer, std::string_view installation, const EnrolledDevice& device,
                        std::string_view member, JsonValue value) {
  // approval_for builds a correct approval and set replaces one member; the caller signs the
  // result, so the signature is valid over the changed content and only the content check can
  // refuse it.
  JsonValue approval = vesk_test::approval_for(signer, installation, device);
  approval.set(std::string(member), std::move(value));
  return approval;
}

class SpoiledEnrollmentTest : public EnrollmentTest {
 public:
  // Public accessors let the case lambdas, which get the fixture by reference, read its protected
  // members.
  std::string installation() const { return device_.installation(); }
  const CompanyKey& company() const { return company_; }
  const CompanyKey& second_company() const { return second_company_; }
  const CompanyKey& untrusted() const { return untrusted_; }
};

// One way of spoiling a correct enrollment, and the code it must give.
struct SpoiledCase {
  const char* name;
  // Builds the spoiled entry for one fresh device from the fixture's keys and installation.
  std::function<JsonValue(SpoiledEnrollmentTest&, const EnrolledDevice&)> entry;
  const char* expected;
};

// Sets a member of the entry's enrollment object.
JsonValue with_enrollment_member(JsonValue entry, std::string name, JsonValue value) {
  // Copies the enrollment object out of the entry's read form, changes one member, and sets it
  // back, replacing the old enrollment.
  JsonValue enrollment(vesk_test::as_read(entry).view().member("enrollment"));
  enrollment.set(std::move(name), std::move(value));
  entry.set("enrollment", std::move(enrollment));
  return entry;
}

// Two codes split the rules. "Unverified" means no trusted key was found for the enrollment: an
// untrusted approver, no enrollment, or an approved_key of the wrong kind. "Invalid" means a
// trusted key was found but the approval, its signature or the entry disagree. The two "not JSON"
// cases order these steps: with an untrusted key the code is "Unverified", with a trusted one
// "Invalid", so the key lookup comes before the approval text is parsed.
TEST_F(SpoiledEnrollmentTest, EachRuleHasItsCode) {
  trust_both();
  using T = SpoiledEnrollmentTest;
  const SpoiledCase cases[] = {
      {"the approving key is not trusted",
       [](T& t, const EnrolledDevice& d) { return vesk_test::enrolled_entry(t.installation(), d, t.untrusted()); },
       "Unverified"},
      {"the approving key is not trusted and the approval is not JSON either",
       [](T& t, const EnrolledDevice& d) {
         vesk_test::Enrollment enrollment =
             vesk_test::signed_enrollment(t.untrusted(), vesk_test::approval_for(t.untrusted(), t.installation(), d));
         // The text is replaced after signing, so it is neither JSON nor the signed bytes.
         enrollment.approval_text = "not json";
         return vesk_test::device_entry(t.installation(), d, enrollment);
       },
       "Unverified"},
      {"no enrollment",
       [](T& t, const EnrolledDevice& d) {
         JsonValue entry = vesk_test::enrolled_entry(t.installation(), d, t.company());
         entry.erase("enrollment");
         return entry;
       },
       "Unverified"},
      {"an approved key given as a number",
       [](T& t, const EnrolledDevice& d) {
         // find_trusted_key matches only an approved_key of the same kind as the stored ids, as
         // FindTrustedKey shows, so a number finds no key.
         return with_enrollment_member(vesk_test::enrolled_entry(t.installation(), d, t.company()), "approved_key",
                                       JsonValue::unsigned_number(1));
       },
       "Unverified"},
      {"the approval names another device",
       [](T& t, const EnrolledDevice& d) {
         const JsonValue approval = approval_with(t.company(), t.installation(), d, "device",
                                                  JsonValue(vesk_test::random_lowercase_uuid()));
         return vesk_test::device_entry(t.installation(), d, vesk_test::signed_enrollment(t.company(), approval));
       },
       "Invalid"},
      {"the approval names another installation",
       [](T& t, const EnrolledDevice& d) {
         const JsonValue approval = approval_with(t.company(), t.installation(), d, "installation",
                                                  JsonValue(vesk_test::random_lowercase_uuid()));
         return vesk_test::device_entry(t.installation(), d, vesk_test::signed_enrollment(t.company(), approval));
       },
       "Invalid"},
      {"a rejection instead of an approval",
       [](T& t, const EnrolledDevice& d) {
         const JsonValue approval = approval_with(t.company(), t.installation(), d, "action", JsonValue("rejected"));
         return vesk_test::device_entry(t.installation(), d, vesk_test::signed_enrollment(t.company(), approval));
       },
       "Invalid"},
      {"a custodian key other than the approving key, signed by the approving key",
       [](T& t, const EnrolledDevice& d) {
         // Both keys are trusted, yet the custodian must be the approving key itself; naming the
         // other trusted key is refused.
         const JsonValue approval =
             approval_with(t.company(), t.installation(), d, "custodian_key", JsonValue(t.second_company().id));
         return vesk_test::device_entry(t.installation(), d, vesk_test::signed_enrollment(t.company(), approval));
       },
       "Invalid"},
      {"the approval signed by another trusted key than the one it names",
       [](T& t, const EnrolledDevice& d) {
         vesk_test::Enrollment enrollment =
             vesk_test::signed_enrollment(t.company(), vesk_test::approval_for(t.company(), t.installation(), d));
         // Only the signature is swapped for one by second_company, which is also trusted; it must
         // be made by the key the approval names.
         enrollment.approval_signature = t.second_company().sign(enrollment.approval_text);
         return vesk_test::device_entry(t.installation(), d, enrollment);
       },
       "Invalid"},
      {"the approval re-serialised with other white space",
       [](T& t, const EnrolledDevice& d) {
         vesk_test::Enrollment enrollment =
             vesk_test::signed_enrollment(t.company(), vesk_test::approval_for(t.company(), t.installation(), d));
         // A leading space leaves the JSON value unchanged but not its bytes, so the signature is
         // checked over the exact text and the text is not re-serialised before the check.
         enrollment.approval_text = " " + enrollment.approval_text;  // the same JSON value, other bytes
         return vesk_test::device_entry(t.installation(), d, enrollment);
       },
       "Invalid"},
      {"the approval's request is not the enrollment's id",
       [](T& t, const EnrolledDevice& d) {
         vesk_test::Enrollment enrollment =
             vesk_test::signed_enrollment(t.company(), vesk_test::approval_for(t.company(), t.installation(), d));
         // The request id is changed after signing and must equal the approval's request.
         enrollment.request_id = vesk_test::random_lowercase_uuid();
         return vesk_test::device_entry(t.installation(), d, enrollment);
       },
       "Invalid"},
      {"the enrollment names another user",
       [](T& t, const EnrolledDevice& d) {
         return with_enrollment_member(vesk_test::enrolled_entry(t.installation(), d, t.company()), "user",
                                       JsonValue(vesk_test::random_lowercase_uuid()));
       },
       "Invalid"},
      {"the entry carries another signing key than the approval",
       [](T& t, const EnrolledDevice& d) {
         JsonValue entry = vesk_test::enrolled_entry(t.installation(), d, t.company());
         // The signing key comes from an unrelated fresh device, so it matches nothing in the
         // approval.
         entry.set("signing_public_key", JsonValue(vesk_test::base64_text(
                                             vesk_test::make_enrolled_device().signing_public_key)));
         return entry;
       },
       "Invalid"},
      {"the enrollment's encryption key differs from the approval's",
       [](T& t, const EnrolledDevice& d) {
         return with_enrollment_member(
             vesk_test::enrolled_entry(t.installation(), d, t.company()), "encryption_public_key",
             JsonValue(vesk_test::base64_text(vesk_test::make_enrolled_device().encryption_public_key)));
       },
       "Invalid"},
      {"a credential of another installation",
       [](T& t, const EnrolledDevice& d) {
         JsonValue entry = vesk_test::enrolled_entry(t.installation(), d, t.company());
         // A correct label shape with a random installation; the credential must be built from
         // this installation, the entry's user and its device id.
         entry.set("credential", JsonValue(vesk_test::base64_text(
                                     vesk_test::identity_label(vesk_test::random_lowercase_uuid(), d.user, d.id))));
         return entry;
       },
       "Invalid"},
      {"a credential of another user",
       [](T& t, const EnrolledDevice& d) {
         JsonValue entry = vesk_test::enrolled_entry(t.installation(), d, t.company());
         entry.set("credential", JsonValue(vesk_test::base64_text(
                                     vesk_test::identity_label(t.installation(), vesk_test::random_lowercase_uuid(), d.id))));
         return entry;
       },
       "Invalid"},
      {"no approval signature",
       [](T& t, const EnrolledDevice& d) {
         JsonValue entry = vesk_test::enrolled_entry(t.installation(), d, t.company());
         JsonValue enrollment(vesk_test::as_read(entry).view().member("enrollment"));
         enrollment.erase("approval_signature");
         entry.set("enrollment", std::move(enrollment));
         return entry;
       },
       "Invalid"},
      {"an approval that is not JSON",
       [](T& t, const EnrolledDevice& d) {
         vesk_test::Enrollment enrollment =
             vesk_test::signed_enrollment(t.company(), vesk_test::approval_for(t.company(), t.installation(), d));
         enrollment.approval_text = "not json";
         return vesk_test::device_entry(t.installation(), d, enrollment);
       },
       "Invalid"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh device, so no case depends on identities used by another.
    const EnrolledDevice device = vesk_test::make_enrolled_device();
    EXPECT_EQ(verify_one(c.entry(*this, device)), c.expected) << c.name;
  }
}

TEST_F(EnrollmentTest, TheDevicesListHasItsOwnCodeBeforeAnyEnrollment) {
  // No "company-keys" record: a bad list must be refused before the first
  // enrollment would fail with Unavailable.
  const std::string id = vesk_test::random_lowercase_uuid();
  std::string upper = vesk_test::random_lowercase_uuid();
  // The cast to unsigned char keeps std::toupper defined for every char value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string payload;
  };
  const Case cases[] = {
      {"no devices", "{}"},
      {"devices not an array", R"({"devices":{}})"},
      {"an empty list", R"({"devices":[]})"},
      {"an element that is not an object", R"({"devices":["x"]})"},
      {"an element without an id", R"({"devices":[{}]})"},
      {"an id that is a number", R"({"devices":[{"id":1}]})"},
      {"an id in capital letters", R"({"devices":[{"id":")" + upper + R"("}]})"},
      {"an id in braces", R"({"devices":[{"id":"{)" + id + R"(}"}]})"},
      {"the same id twice", R"({"devices":[{"id":")" + id + R"("},{"id":")" + id + R"("}]})"},
  };
  for (const auto& c : cases) {
    // read_devices and "verifyDevices" must agree; since nothing is trusted, "verifyDevices" would
    // answer "Unavailable" if it checked enrollments before the list.
    EXPECT_EQ(outcome(read_devices(vesk_test::read_json(c.payload))), "Invalid") << c.name;
    EXPECT_EQ(outcome(device_.call("verifyDevices", parse(c.payload))), "Invalid") << c.name;
  }
}

// Entries carry only an id, which is enough for read_devices because it checks the list and its
// ids, not enrollments.
JsonValue bare_devices(std::size_t count) {
  JsonValue::Array devices;
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue entry = JsonValue::empty_object();
    entry.set("id", JsonValue(vesk_test::random_lowercase_uuid()));
    devices.push_back(std::move(entry));
  }
  return devices_payload(std::move(devices));
}

// The limit is inclusive: kMaxDevices entries pass and one more is "Invalid". On success
// read_devices returns a view equal to the payload's own "devices" member.
TEST(ReadDevices, AcceptsUpTo1024EntriesAndReturnsTheList) {
  const json::ParsedJson full = vesk_test::as_read(bare_devices(kMaxDevices));
  Result<json::JsonView> devices = read_devices(full);
  ASSERT_EQ(outcome(devices), "ok");
  EXPECT_TRUE(json_equal(*devices, full.view().member("devices")));
  EXPECT_EQ(outcome(read_devices(vesk_test::as_read(bare_devices(kMaxDevices + 1)))), "Invalid");
}

TEST_F(EnrollmentTest, AThousandAndTwentyFourEnrolledDevicesVerify) {
  // Every entry at the limit carries a full enrollment, so each one is verified against the two
  // trusted keys.
  trust_both();
  JsonValue::Array devices;
  for (std::size_t i = 0; i < kMaxDevices; ++i) {
    devices.push_back(
        vesk_test::enrolled_entry(device_.installation(), vesk_test::make_enrolled_device(), company_));
  }
  JsonValue payload = devices_payload(devices);
  EXPECT_EQ(outcome(device_.call("verifyDevices", payload)), "ok");
  // The last entry decides too: spoil only it.
  devices.back().set("credential", JsonValue(vesk_test::base64_text(std::string_view("someone else"))));
  EXPECT_EQ(outcome(device_.call("verifyDevices", devices_payload(devices))), "Invalid");
}

TEST(FindTrustedKey, FirstKeyWhoseIdEqualsTheApprovedKey) {
  // "b" appears twice and "n" tells the copies apart, so the result shows which match is returned.
  const json::ParsedJson keys = vesk_test::read_json(R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"b","n":3}])");
  struct Case {
    const char* name;
    const char* object;
    int expected_n;  // 0: none found
  };
  // The first match wins: approved_key "b" finds n=2, not n=3. An approved_key that is not a
  // string, a missing one, or a non-object finds nothing.
  const Case cases[] = {
      {"the first of two equal ids", R"({"approved_key":"b"})", 2},
      {"a match in first place", R"({"approved_key":"a"})", 1},
      {"no such id", R"({"approved_key":"c"})", 0},
      {"an id of another kind", R"({"approved_key":["b"]})", 0},
      {"no approved key", R"({})", 0},
      {"not an object", R"(null)", 0},
  };
  for (const auto& c : cases) {
    const std::optional<json::JsonView> found = find_trusted_key(keys, vesk_test::read_json(c.object));
    if (c.expected_n == 0) {
      EXPECT_FALSE(found.has_value()) << c.name;
    } else {
      ASSERT_TRUE(found.has_value()) << c.name;
      EXPECT_EQ(found->member("n").unsigned_integer(), static_cast<std::uint64_t>(c.expected_n)) << c.name;
    }
  }
  // An empty key list finds nothing, whatever the approved key.
  EXPECT_FALSE(find_trusted_key(vesk_test::read_json("[]"), vesk_test::read_json(R"({"approved_key":"a"})")).has_value());
}

TEST(MakeContext, BothIdsMustBeLowercaseUuids) {
  RequestContext context;
  context.installation = "00000000-0000-4000-8000-000000000001";
  const std::string conversation = "00000000-0000-4000-8000-0000000000c1";
  const std::string client = "00000000-0000-4000-8000-0000000000c2";
  // make_context takes the installation from the request context and the conversation and
  // client_id from the payload.
  Result<Context> made =
      make_context(context, vesk_test::read_json(R"({"conversation":")" + conversation + R"(","client_id":")" + client + "\"}"));
  ASSERT_EQ(outcome(made), "ok");
  EXPECT_EQ(*made, (Context{context.installation, conversation, client, 0}));

  // Each payload lacks one of the two ids or gets one wrong: missing, a number, an uppercase
  // letter, or not a uuid.
  const std::string bad_payloads[] = {
      R"({"client_id":")" + client + "\"}",
      R"({"conversation":")" + conversation + "\"}",
      R"({"conversation":")" + conversation + R"(","client_id":7})",
      R"({"conversation":"00000000-0000-4000-8000-0000000000C1","client_id":")" + client + "\"}",
      R"({"conversation":")" + conversation + R"(","client_id":"client-1"})",
  };
  for (const std::string& payload : bad_payloads) {
    EXPECT_EQ(outcome(make_context(context, vesk_test::read_json(payload))), "Invalid") << payload;
  }
}

}  // namespace
}  // namespace vesk_crypto::host
