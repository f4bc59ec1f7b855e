// "encryptBytes" and "decryptBytes": attachments sealed under a fresh key and
// bound to the installation, conversation and attachment id; run in-process
// through the messaging dispatcher on real files.
#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "bin/desktop/messaging/attachments.h"
#include "bin/desktop/messaging_fixtures.h"
#include "support/outcome.h"

namespace vesk_crypto::host {
namespace {

using json::JsonValue;
using vesk_test::base64_text;
using vesk_test::MessagingDevice;
using vesk_test::outcome;

// Decodes a base64 reply member with no length bound. A member that is not a string falls back to
// text that is not base64, so decoding fails. The EXPECT then records a failure and an empty Bytes
// is returned, so the caller's later comparisons fail instead of dereferencing an error.
Bytes decode(json::JsonView text) {
  Result<Bytes> bytes = decode_public_base64(text.string().value_or("not base64"), kNoBase64Limit);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : Bytes();
}

// Lowercase hex SHA-256 is the only digest form decryptBytes takes; the same digest in capitals is
// refused, as BadMembersAreInvalid checks.
std::string digest_of(ByteView bytes) { return to_lower_hex(sha256(bytes)); }

// Fixture holding one device on a fresh root, plus a conversation and attachment id drawn once.
// Every encrypt and decrypt in a test binds the same pair unless a change alters it.
class AttachmentTest : public ::testing::Test {
 protected:
  AttachmentTest()
      : device_(root_.path()),
        conversation_(vesk_test::random_lowercase_uuid()),
        attachment_(vesk_test::random_lowercase_uuid()) {}

  // Builds the three members both operations read. bytes_text is already base64: the plaintext for
  // encryptBytes, the sealed bytes for decryptBytes.
  JsonValue members(const std::string& bytes_text) const {
    JsonValue payload = JsonValue::empty_object();
    payload.set("conversation", JsonValue(conversation_));
    payload.set("id", JsonValue(attachment_));
    payload.set("bytes", JsonValue(bytes_text));
    return payload;
  }

  Result<json::ParsedJson> encrypt(ByteView bytes) const { return device_.call("encryptBytes", members(base64_text(bytes))); }

  // "decryptBytes" of an "encryptBytes" value, with `change` applied to the payload.
  Result<json::ParsedJson> decrypt(const MessagingDevice& device, json::JsonView sealed,
                                   const std::function<void(JsonValue&)>& change = {}) const {
    // Rebuilds the payload from the sealed reply's bytes, key and digest under this fixture's
    // conversation and id. The change runs last, so a case can drop or replace any of them.
    JsonValue payload = members(std::string(*sealed.member("bytes").string()));
    payload.set("key", JsonValue(sealed.member("key")));
    payload.set("digest", JsonValue(sealed.member("digest")));
    if (change) change(payload);
    return device.call("decryptBytes", std::move(payload));
  }

  vesk_test::MessagingRoot root_;
  MessagingDevice device_;
  std::string conversation_;
  std::string attachment_;
};

TEST_F(AttachmentTest, RoundTripGivesBackTheBytes) {
  const std::string text = "a picture of a cat";
  Result<json::ParsedJson> sealed = encrypt(as_bytes(text));
  ASSERT_EQ(outcome(sealed), "ok");
  const Bytes sealed_bytes = decode(sealed->view().member("bytes"));
  // The sealed size is the plaintext size plus 28: these 18 bytes seal to 46.
  EXPECT_EQ(sealed_bytes.size(), text.size() + 28);
  // The digest is taken over the sealed bytes, not the plaintext.
  EXPECT_EQ(sealed->view().member("digest").string(), digest_of(sealed_bytes));
  EXPECT_EQ(decode(sealed->view().member("key")).size(), 32u);
  // Members in the order of the compact reply text.
  const std::string compact = vesk_test::compact_text(*sealed);
  EXPECT_LT(compact.find("\"bytes\""), compact.find("\"digest\""));
  EXPECT_LT(compact.find("\"digest\""), compact.find("\"key\""));

  Result<json::ParsedJson> opened = decrypt(device_, *sealed);
  ASSERT_EQ(outcome(opened), "ok");
  EXPECT_EQ(decode(opened->view().member("bytes")), to_bytes(as_bytes(text)));
  // After opening, the digest is of the plaintext and the key given in the request is echoed back.
  EXPECT_EQ(opened->view().member("digest").string(), digest_of(as_bytes(text)));
  EXPECT_EQ(opened->view().member("key").string(), sealed->view().member("key").string());

  // The same bytes again: another key, other sealed bytes, another digest.
  Result<json::ParsedJson> again = encrypt(as_bytes(text));
  ASSERT_EQ(outcome(again), "ok");
  // Each of the three members differs, so sealing the same input twice reuses neither the key nor
  // the output.
  for (const char* member : {"bytes", "digest", "key"}) {
    EXPECT_NE(again->view().member(member).string(), sealed->view().member(member).string()) << member;
  }
}

TEST_F(AttachmentTest, EmptyBytesSealToTwentyEightBytes) {
  Result<json::ParsedJson> sealed = encrypt({});
  ASSERT_EQ(outcome(sealed), "ok");
  // Empty input still carries the 28 fixed bytes and opens back to an empty base64 string.
  EXPECT_EQ(decode(sealed->view().member("bytes")).size(), 28u);
  Result<json::ParsedJson> opened = decrypt(device_, *sealed);
  ASSERT_EQ(outcome(opened), "ok");
  EXPECT_EQ(opened->view().member("bytes").string(), "");
}

TEST_F(AttachmentTest, OpensOnlyUnderTheSameInstallationConversationAndId) {
  Result<json::ParsedJson> sealed = encrypt(as_bytes(std::string_view("minutes")));
  ASSERT_EQ(outcome(sealed), "ok");
  const std::string other = vesk_test::random_lowercase_uuid();
  // With either bound value differing from the one used at sealing, opening gives Invalid.
  EXPECT_EQ(outcome(decrypt(device_, *sealed, [&](JsonValue& p) { p.set("id", JsonValue(other)); })), "Invalid");
  EXPECT_EQ(outcome(decrypt(device_, *sealed, [&](JsonValue& p) { p.set("conversation", JsonValue(other)); })),
            "Invalid");
  // A device of another installation, with its own files.
  const MessagingDevice elsewhere(root_.path());
  EXPECT_EQ(outcome(decrypt(elsewhere, *sealed)), "Invalid");
  // Another device of the same installation opens it: the key is the attachment's.
  const MessagingDevice sibling(root_.path(), device_.installation());
  EXPECT_EQ(outcome(decrypt(sibling, *sealed)), "ok");
}

TEST_F(AttachmentTest, TheBoundIsTenMebibytesOfSealedBytes) {
  // 10'485'760 is 10 × 1024 × 1024. Sealed, it becomes 10'485'788 bytes, which still opens.
  const Bytes largest(10'485'760, 0x5a);
  Result<json::ParsedJson> sealed = encrypt(largest);
  ASSERT_EQ(outcome(sealed), "ok");
  Result<json::ParsedJson> opened = decrypt(device_, *sealed);
  ASSERT_EQ(outcome(opened), "ok");
  EXPECT_EQ(opened->view().member("digest").string(), digest_of(largest));

  // One byte more is sealed, but its sealed form is one byte over what opens.
  const Bytes over(10'485'761, 0x5a);
  Result<json::ParsedJson> sealed_over = encrypt(over);
  ASSERT_EQ(outcome(sealed_over), "ok");
  // 10'485'761 + 28 = 10'485'789, so kMaxAttachmentBytes is 10'485'788, the sealed size of the
  // largest input that opens.
  EXPECT_EQ(decode(sealed_over->view().member("bytes")).size(), kMaxAttachmentBytes + 1);
  EXPECT_EQ(outcome(decrypt(device_, *sealed_over)), "Invalid");

  // encryptBytes bounds its plaintext by the same constant: kMaxAttachmentBytes bytes are
  // accepted, one byte more is Invalid.
  EXPECT_EQ(outcome(encrypt(Bytes(kMaxAttachmentBytes, 1))), "ok");
  EXPECT_EQ(outcome(encrypt(Bytes(kMaxAttachmentBytes + 1, 1))), "Invalid");
}

TEST_F(AttachmentTest, BadMembersAreInvalid) {
  Result<json::ParsedJson> sealed = encrypt(as_bytes(std::string_view("notes")));
  ASSERT_EQ(outcome(sealed), "ok");
  // Capitalized copies of the real digest and id, so those cases differ from a passing payload
  // only in letter case.
  std::string upper_digest(*sealed->view().member("digest").string());
  for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_id = attachment_;
  for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A well-formed 32-byte key that is not the one used for sealing, so only the opening itself can
  // reject it.
  const std::string other_key = base64_text(Bytes(32, 9));

  struct Case {
    const char* name;
    std::function<void(JsonValue&)> change;
  };
  const Case cases[] = {
      {"no conversation", [](JsonValue& p) { p.erase("conversation"); }},
      {"a conversation in capital letters",
       [&](JsonValue& p) { p.set("conversation", JsonValue(upper_id)); }},
      {"no id", [](JsonValue& p) { p.erase("id"); }},
      {"an id that is a number", [](JsonValue& p) { p.set("id", JsonValue::unsigned_number(1)); }},
      {"an id in capital letters", [&](JsonValue& p) { p.set("id", JsonValue(upper_id)); }},
      {"no bytes", [](JsonValue& p) { p.erase("bytes"); }},
      {"bytes without padding", [](JsonValue& p) { p.set("bytes", JsonValue("AA")); }},
      {"no key", [](JsonValue& p) { p.erase("key"); }},
      {"a 31-byte key", [](JsonValue& p) { p.set("key", JsonValue(base64_text(Bytes(31, 9)))); }},
      {"a 33-byte key", [](JsonValue& p) { p.set("key", JsonValue(base64_text(Bytes(33, 9)))); }},
      {"another key", [&](JsonValue& p) { p.set("key", JsonValue(other_key)); }},
      {"no digest", [](JsonValue& p) { p.erase("digest"); }},
      {"a digest that is not a string", [](JsonValue& p) { p.set("digest", JsonValue::unsigned_number(0)); }},
      {"a digest in capital letters", [&](JsonValue& p) { p.set("digest", JsonValue(upper_digest)); }},
      {"the digest of the opened bytes",
       [](JsonValue& p) { p.set("digest", JsonValue(digest_of(as_bytes(std::string_view("notes"))))); }},
  };
  // Each case alters one member of an otherwise valid payload, and each must end as Invalid.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(decrypt(device_, *sealed, c.change)), "Invalid") << c.name;
  }
  // "encryptBytes" reads the same members before its bytes.
  for (const auto& c : {cases[0], cases[1], cases[2], cases[3], cases[4], cases[5], cases[6]}) {
    JsonValue payload = members(base64_text(as_bytes(std::string_view("notes"))));
    c.change(payload);
    EXPECT_EQ(outcome(device_.call("encryptBytes", payload)), "Invalid") << c.name;
  }
}

TEST(AttachmentAssociatedData, LabelThenInstallationConversationAndId) {
  // The associated data is a fixed label followed by installation, conversation and id in argument
  // order, joined with slashes.
  EXPECT_EQ(as_text(attachment_associated_data("i", "c", "a")), "vesk/attachment/v1/i/c/a");
}

}  // namespace
}  // namespace vesk_crypto::host
