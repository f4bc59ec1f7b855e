// Signed history records: the exact signing bytes, the audience order, the
// bounds, the escaping, verification codes and the audience test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "base/ed25519.h"
#include "json/record_writer.h"
#include "recovery/history_signing.h"
#include "recovery_fixtures.h"
#include "records/signed_record.h"

namespace vesk_recovery_test {
namespace {

using recovery::sign_history_record;

// Signs with the fixture seed and pin, so each record here verifies against pin1(). The context
// defaults to small_context(), the one whose bytes appear in KnownAnswer.
Result<SignedRecord> sign_small(std::vector<std::string> audience, std::string_view body = "hi",
                                Context context = small_context()) {
  return sign_history_record(seed1(), pin1(), std::move(context), std::move(audience), as_bytes(body));
}

TEST(HistorySigningBytes, KnownAnswer) {
  // The audience is given unsorted, and the signing bytes below carry it as alice, bob.
  auto record = sign_small({"bob", "alice"});
  ASSERT_TRUE(record.ok());
  auto bytes = record->signing_bytes();
  ASSERT_TRUE(bytes.ok());
  // The signing bytes are a fixed text prefix followed by one JSON array of the context object,
  // the sender pin object, the audience and the base64 body, with no white space.
  EXPECT_EQ(text_of_secret(*bytes),
            "vesk/signed-history/v1/"
            R"([{"installation":"inst","conversation":"conv","client_id":"c1","revision":7},)"
            R"({"credential":"dmVzay9tbHMvdjEvaS9hL2Q=","signing_key":"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="},)"
            R"(["alice","bob"],"aGk="])");
  // The Ed25519 signature of these bytes under the RFC 8032 TEST 1 key,
  // computed with an independent implementation.
  EXPECT_EQ(to_lower_hex(record->signature),
            "841801e2983e7c3ba7cf6377e1230dcf9c448e4add4706f6381852078a6531b2"
            "5b223354bd9363d761bcfce3378552cfadc1157947103c111c2e59b7a9dd7008");
  // verify must succeed with the same context and pin the record was signed for.
  EXPECT_TRUE(record->verify(small_context(), pin1()).ok());
}

TEST(HistorySigningBytes, EscapesQuotesBackslashesAndControlBytes) {
  Context context{"q\"b\\t\tc\x01/e", "conv", "c1", 0};
  // The audience entry carries a newline, which must appear as \n.
  auto record = sign_small({"x\ny"}, "", context);
  ASSERT_TRUE(record.ok());
  auto bytes = record->signing_bytes();
  ASSERT_TRUE(bytes.ok());
  const std::string text = text_of_secret(*bytes);
  EXPECT_NE(text.find(R"({"installation":"q\"b\\t\tc\u0001/e","conversation":"conv","client_id":"c1","revision":0})"),
            std::string::npos)
      << text;
  // An empty body is the empty JSON string.
  EXPECT_NE(text.find(R"(["x\ny"],""])"), std::string::npos) << text;
  EXPECT_TRUE(record->verify(context, pin1()).ok());
}

// The signer sorts the audience by unsigned byte comparison and drops repeats before signing, and
// the stored record keeps that sorted list.
TEST(HistoryAudience, SortedBytewiseWithoutRepeats) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> signed_as;
  };
  const Case cases[] = {
      {{"b", "a", "b"}, {"a", "b"}},
      {{"ab", "a"}, {"a", "ab"}},                     // shorter first on a common prefix
      {{"a", "B"}, {"B", "a"}},                       // capital letters sort before small ones
      {{"\xC3\xA9", "z"}, {"z", "\xC3\xA9"}},         // bytes compare unsigned
  };
  for (const Case& c : cases) {
    auto record = sign_small(c.given);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->audience, c.signed_as);
    EXPECT_TRUE(record->verify(small_context(), pin1()).ok());
  }
}

// A received record whose audience is out of order or repeated fails with
// Invalid even when its signature was made over exactly those bytes.
TEST(HistoryAudience, UnsortedReceivedAudienceIsRefused) {
  for (const std::vector<std::string>& audience :
       {std::vector<std::string>{"b", "a"}, std::vector<std::string>{"a", "a"}}) {
    // The record is built by hand and its signature is made over the unsorted bytes, so only the
    // audience order rule can make it fail. signing_bytes itself reports Invalid, and verify
    // reports the same.
    SignedRecord record;
    record.context = small_context();
    record.sender = pin1();
    record.audience = audience;
    record.body = secret_copy(as_bytes("hi"));
    const std::string bytes =
        "vesk/signed-history/v1/"
        R"([{"installation":"inst","conversation":"conv","client_id":"c1","revision":7},)"
        R"({"credential":"dmVzay9tbHMvdjEvaS9hL2Q=","signing_key":"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="},)"
        "[\"" + audience[0] + "\",\"" + audience[1] + "\"],\"aGk=\"]";
    auto signature = ed25519::sign(seed1(), as_bytes(bytes));
    ASSERT_TRUE(signature.ok());
    record.signature = *signature;
    EXPECT_EQ(outcome(record.signing_bytes()), "Invalid");
    EXPECT_EQ(outcome(record.verify(small_context(), pin1())), "Invalid");
  }
}

// Each limit is tried at its largest accepted value and one past it. Bodies may be up to 32,768
// bytes, the audience 1 to 1,024 entries, and entries and context strings 1 to 128 bytes. Even
// UINT64_MAX is an accepted revision.
TEST(HistoryBounds, EachBoundAtAndPastItsLimit) {
  const std::string max_text(128, 'x');
  const std::string long_text(129, 'x');
  std::vector<std::string> audience_1024;
  // The 1,025 names are distinct, user10000 to user11024, so dropping repeats cannot shrink the
  // list below the bound. The copy keeps all 1,025, and pop_back leaves 1,024.
  for (int i = 0; i < 1025; ++i) audience_1024.push_back("user" + std::to_string(10000 + i));
  std::vector<std::string> audience_1025 = audience_1024;
  audience_1024.pop_back();

  struct Case {
    const char* name;
    Context context;
    std::vector<std::string> audience;
    std::size_t body_size;
    const char* expected;
  };
  const Case cases[] = {
      {"body of 32,768 bytes", small_context(), {"a"}, 32768, "ok"},
      {"body of 32,769 bytes", small_context(), {"a"}, 32769, "Invalid"},
      {"empty body", small_context(), {"a"}, 0, "ok"},
      {"1,024 entries", small_context(), audience_1024, 1, "ok"},
      {"1,025 entries", small_context(), audience_1025, 1, "Invalid"},
      {"empty audience", small_context(), {}, 1, "Invalid"},
      {"entry of 128 bytes", small_context(), {max_text}, 1, "ok"},
      {"entry of 129 bytes", small_context(), {long_text}, 1, "Invalid"},
      {"empty entry", small_context(), {""}, 1, "Invalid"},
      {"installation of 128 bytes", {max_text, "v", "k", 1}, {"a"}, 1, "ok"},
      {"installation of 129 bytes", {long_text, "v", "k", 1}, {"a"}, 1, "Invalid"},
      {"empty installation", {"", "v", "k", 1}, {"a"}, 1, "Invalid"},
      {"conversation of 129 bytes", {"i", long_text, "k", 1}, {"a"}, 1, "Invalid"},
      {"empty conversation", {"i", "", "k", 1}, {"a"}, 1, "Invalid"},
      {"client id of 128 bytes", {"i", "v", max_text, 1}, {"a"}, 1, "ok"},
      {"client id of 129 bytes", {"i", "v", long_text, 1}, {"a"}, 1, "Invalid"},
      {"empty client id", {"i", "v", "", 1}, {"a"}, 1, "Invalid"},
      {"largest revision", {"i", "v", "k", UINT64_MAX}, {"a"}, 1, "ok"},
  };
  for (const Case& c : cases) {
    const std::string body(c.body_size, 'b');
    auto record = sign_small(c.audience, body, c.context);
    EXPECT_EQ(outcome(record), c.expected) << c.name;
    // A refused record has no value, so verify runs only for the accepted cases.
    if (record.ok()) {
      EXPECT_TRUE(record->verify(c.context, pin1()).ok()) << c.name;
    }
  }
}

// A valid signature checked against another context or sender gives Unverified. A record whose own
// bytes or signature were altered gives Invalid.
TEST(HistoryVerify, WrongPartyIsUnverifiedAndBadSignatureInvalid) {
  auto signed_record = sign_small({"alice"});
  ASSERT_TRUE(signed_record.ok());
  const SignedRecord& record = *signed_record;

  struct Case {
    const char* name;
    Context context;
    IdentityPin sender;
    const char* expected;
  };
  const Case cases[] = {
      {"as signed", small_context(), pin1(), "ok"},
      {"other revision", {"inst", "conv", "c1", 8}, pin1(), "Unverified"},
      {"other installation", {"inst2", "conv", "c1", 7}, pin1(), "Unverified"},
      {"other conversation", {"inst", "conv2", "c1", 7}, pin1(), "Unverified"},
      {"other client id", {"inst", "conv", "c2", 7}, pin1(), "Unverified"},
      {"other credential", small_context(), pin1("vesk/mls/v1/i/a/e"), "Unverified"},
      {"other signing key", small_context(), pin2(), "Unverified"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(record.verify(c.context, c.sender)), c.expected) << c.name;

  SignedRecord flipped = record;
  // Flipping one bit of byte 10 keeps the length but breaks the signature.
  flipped.signature[10] ^= 0x01;
  EXPECT_EQ(outcome(flipped.verify(small_context(), pin1())), "Invalid");
  SignedRecord short_signature = record;
  // A 63-byte signature is also Invalid.
  short_signature.signature.pop_back();
  EXPECT_EQ(outcome(short_signature.verify(small_context(), pin1())), "Invalid");
  SignedRecord changed_body = record;
  changed_body.body[0] ^= 0x01;
  EXPECT_EQ(outcome(changed_body.verify(small_context(), pin1())), "Invalid");
  SignedRecord widened = record;
  // mallory sorts after alice, so the audience stays in order and only the signature check can
  // catch the change.
  widened.audience.push_back("mallory");
  EXPECT_EQ(outcome(widened.verify(small_context(), pin1())), "Invalid");
}

TEST(HistoryVerify, SurvivesItsJsonText) {
  auto record = sign_small({"bob", "alice"});
  ASSERT_TRUE(record.ok());
  // Every signed field must survive the written JSON byte for byte, or the read record would no
  // longer verify.
  auto read = SignedRecord::from_json(view_of(json::record_text(*record)));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, *record);
  EXPECT_TRUE(read->verify(small_context(), pin1()).ok());
}

// require_recipient needs an exact, case-sensitive match with an audience entry. Prefixes,
// extensions, the empty string and an empty audience all give Unverified.
TEST(HistoryRecipient, ExactMatchOnly) {
  auto record = sign_small({"alice", "bob"});
  ASSERT_TRUE(record.ok());
  EXPECT_TRUE(record->require_recipient("alice").ok());
  EXPECT_TRUE(record->require_recipient("bob").ok());
  for (const char* other : {"Alice", "ali", "alicex", "", "carol"}) {
    EXPECT_EQ(outcome(record->require_recipient(other)), "Unverified") << other;
  }
  SignedRecord empty_audience = *record;
  empty_audience.audience.clear();
  EXPECT_EQ(outcome(empty_audience.require_recipient("alice")), "Unverified");
}

}  // namespace
}  // namespace vesk_recovery_test
