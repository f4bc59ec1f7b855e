// Recovery actions and transfers: the action rules, the exact action and
// transfer signing bytes, the transfer input rules, signing and verifying.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "recovery/recovery_action.h"
#include "recovery/recovery_transfer.h"
#include "recovery_fixtures.h"

namespace vesk_recovery_test {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;  // key, raw JSON value

// These are the ten members of a valid approved action. Test payloads are built by replacing,
// adding or removing members of this list.
Members approved_members() {
  return {{"installation", R"("i")"},
          {"request", R"("r")"},
          {"user", R"("u")"},
          {"device", R"("d")"},
          {"encryption_public_key", R"("e")"},
          {"signing_public_key", R"("s")"},
          {"reason", R"("why")"},
          {"expires_at", R"("2030-01-01T00:00:00Z")"},
          {"action", R"("approved")"},
          {"custodian_key", R"("ck")"}};
}

// Joins the members in list order with commas and no white space. Values go in raw, so each must
// already be JSON text.
std::string object_of(const Members& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// Replaces the first member with this key in place, keeping its position, or appends the member
// when the key is absent.
Members with(Members members, const std::string& key, const std::string& value) {
  for (auto& member : members) {
    if (member.first == key) {
      member.second = value;
      return members;
    }
  }
  members.emplace_back(key, value);
  return members;
}

// Removes every member with this key.
Members without(Members members, const std::string& key) {
  std::erase_if(members, [&](const auto& member) { return member.first == key; });
  return members;
}

// The exact bytes of this payload are signed in the known-answer tests, so changing
// approved_members changes those expected signatures.
const std::string kApproved = object_of(approved_members());
// A 64-character lowercase hex digest, the only digest form the transfer rules accept.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// An action must be one object with exactly these ten keys, in any order, and may have surrounding
// white space. approved and rejected need a non-empty custodian_key, while proved and completed
// need null. The action name matches case-sensitively, expires_at must be a string, reason must
// not be empty and user must not be null.
TEST(RecoveryAction, Rules) {
  struct Case {
    const char* name;
    std::string payload;
    const char* expected;
  };
  const Members base = approved_members();
  const Case cases[] = {
      {"approved with a custodian key", kApproved, "ok"},
      {"rejected with a custodian key", object_of(with(base, "action", R"("rejected")")), "ok"},
      {"proved with null", object_of(with(with(base, "action", R"("proved")"), "custodian_key", "null")), "ok"},
      {"completed with null", object_of(with(with(base, "action", R"("completed")"), "custodian_key", "null")), "ok"},
      {"keys in another order, white space around", " \n" + object_of({base.rbegin(), base.rend()}) + " \t\r\n", "ok"},
      {"eleventh key", object_of(with(base, "note", R"("x")")), "Invalid"},
      {"eleventh key with null", object_of(with(base, "note", "null")), "Invalid"},
      {"missing reason", object_of(without(base, "reason")), "Invalid"},
      {"missing custodian key", object_of(without(base, "custodian_key")), "Invalid"},
      {"expires_at as a number", object_of(with(base, "expires_at", "1893456000")), "Invalid"},
      {"empty reason", object_of(with(base, "reason", R"("")")), "Invalid"},
      {"user as null", object_of(with(base, "user", "null")), "Invalid"},
      {"proved with a custodian key", object_of(with(base, "action", R"("proved")")), "Invalid"},
      {"completed with a custodian key", object_of(with(base, "action", R"("completed")")), "Invalid"},
      {"approved with null", object_of(with(base, "custodian_key", "null")), "Invalid"},
      {"rejected with an empty key", object_of(with(with(base, "action", R"("rejected")"), "custodian_key", R"("")")),
       "Invalid"},
      {"capital Approved", object_of(with(base, "action", R"("Approved")")), "Invalid"},
      {"unknown action", object_of(with(base, "action", R"("cancelled")")), "Invalid"},
      {"trailing text", kApproved + "x", "Invalid"},
      {"two values", kApproved + kApproved, "Invalid"},
      {"an array", "[" + kApproved + "]", "Invalid"},
      {"empty payload", "", "Invalid"},
  };
  // Payloads that parse_json refuses, such as trailing text or an empty payload, are checked only
  // on the byte path.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(recovery::check_action(as_bytes(c.payload))), c.expected) << c.name;
    // A caller that has read the payload itself gets the same verdict.
    const Result<json::ParsedJson> parsed = json::parse_json(as_bytes(c.payload));
    if (parsed.ok()) {
      EXPECT_EQ(outcome(recovery::check_action_value(*parsed)), c.expected) << c.name;
    }
  }
}

TEST(RecoveryAction, RepeatedKeyKeepsItsLaterValue) {
  // Eleven members in the text but ten keys: the later "action" wins.
  std::string later_approved = kApproved;
  // Inserted after the opening brace, proved is the earlier value and approved overrides it, so
  // the action passes.
  later_approved.insert(1, R"("action":"proved",)");
  EXPECT_TRUE(recovery::check_action(as_bytes(later_approved)).ok());
  std::string later_proved = kApproved;
  // Inserted before the closing brace, proved is the later value, and proved with a custodian key
  // is refused.
  later_proved.insert(later_proved.size() - 1, R"(,"action":"proved")");
  EXPECT_EQ(outcome(recovery::check_action(as_bytes(later_proved))), "Invalid");
}

TEST(RecoveryAction, SizeBoundComesFirst) {
  std::string at_limit = kApproved;
  // Padding the reason brings the payload to exactly kMaxActionPayload, and the assertion fixes
  // that bound at 8,192 bytes.
  at_limit.insert(at_limit.find("why") + 3, std::string(recovery::kMaxActionPayload - kApproved.size(), 'y'));
  ASSERT_EQ(at_limit.size(), 8192u);
  EXPECT_TRUE(recovery::check_action(as_bytes(at_limit)).ok());
  // One byte of white space more is still a valid JSON text, but too long.
  EXPECT_EQ(outcome(recovery::check_action(as_bytes(at_limit + " "))), "Invalid");
}

TEST(RecoveryAction, SigningBytesKnownAnswer) {
  // The signed message is the text prefix plus one NUL, 24 bytes, followed by the payload exactly
  // as given.
  const std::string expected = std::string("vesk/recovery-action/v1\0", 24) + kApproved;
  EXPECT_EQ(text_of_bytes(recovery::action_signing_bytes(as_bytes(kApproved))), expected);

  auto signature = recovery::sign_recovery_action(seed1(), as_bytes(kApproved));
  ASSERT_TRUE(signature.ok());
  // Ed25519 under the RFC 8032 TEST 1 key, computed independently.
  EXPECT_EQ(to_lower_hex(*signature),
            "49672a2f2d53e2f4d8045d1be690bcf1addc334f1c28952a059c3d4676b78b05"
            "d7b2793736b0ee0f4686785d054e0e99e1522685d168fce2976b2e0f27887a05");
}

// verify_action takes the payload as a view and verify_recovery_action takes it as a byte buffer.
// Both must accept the signed payload.
TEST(RecoveryAction, SignAndVerify) {
  auto signature = recovery::sign_recovery_action(seed1(), as_bytes(kApproved));
  ASSERT_TRUE(signature.ok());
  // Only the pin's signing key counts, whatever credential it carries.
  for (const IdentityPin& signer : {pin1(), pin1(""), pin1("anything")}) {
    EXPECT_TRUE(recovery::verify_action(signer, as_bytes(kApproved), *signature).ok());
  }
  EXPECT_TRUE(recovery::verify_recovery_action(pin1(), bytes_of(kApproved), *signature).ok());
  // A signature checked against another pin's key gives Invalid, not Unverified.
  EXPECT_EQ(outcome(recovery::verify_action(pin2(), as_bytes(kApproved), *signature)), "Invalid");

  std::string changed = kApproved;
  // Changing one letter of the reason changes the signed bytes.
  changed[changed.find("why")] = 'W';
  EXPECT_EQ(outcome(recovery::verify_action(pin1(), as_bytes(changed), *signature)), "Invalid");
  // The same action with other white space is another payload.
  EXPECT_EQ(outcome(recovery::verify_action(pin1(), as_bytes(kApproved + " "), *signature)), "Invalid");
  Bytes flipped = *signature;
  // Flips the low bit of the last signature byte.
  flipped[63] ^= 0x01;
  EXPECT_EQ(outcome(recovery::verify_recovery_action(pin1(), bytes_of(kApproved), flipped)), "Invalid");

  const std::string malformed = object_of(with(approved_members(), "action", R"("Approved")"));
  // A payload that fails the action rules cannot be signed.
  EXPECT_EQ(outcome(recovery::sign_recovery_action(seed1(), as_bytes(malformed))), "Invalid");
}

// verify_parsed_action gives verify_action's outcome for a payload its caller
// has already read.
TEST(RecoveryAction, VerifyingAnAlreadyReadPayload) {
  const Bytes signature = *recovery::sign_recovery_action(seed1(), as_bytes(kApproved));
  std::string changed = kApproved;
  changed[changed.find("why")] = 'W';
  const std::string malformed = object_of(with(approved_members(), "action", R"("Approved")"));
  std::string too_long = kApproved;
  // The inserted padding alone is kMaxActionPayload bytes, so the payload is over the bound by the
  // size of kApproved.
  too_long.insert(too_long.find("why") + 3, std::string(recovery::kMaxActionPayload, 'y'));
  Bytes flipped = signature;
  flipped[0] ^= 0x01;
  struct Case {
    const char* name;
    std::string payload;
    IdentityPin signer;
    Bytes signature;
  };
  const Case cases[] = {
      {"the signed payload", kApproved, pin1(), signature},
      {"another signer", kApproved, pin2(), signature},
      {"a changed payload", changed, pin1(), signature},
      {"a payload of the wrong form", malformed, pin1(), signature},
      {"a payload over the bound", too_long, pin1(), signature},
      {"a changed signature", kApproved, pin1(), flipped},
  };
  for (const Case& c : cases) {
    // parse_json is dereferenced without a check, so every payload in this table must be valid
    // JSON, including the one over the bound.
    const json::ParsedJson parsed = *json::parse_json(as_bytes(c.payload));
    EXPECT_EQ(outcome(recovery::verify_parsed_action(c.signer.signing_key, as_bytes(c.payload), parsed, c.signature)),
              outcome(recovery::verify_action(c.signer, as_bytes(c.payload), c.signature)))
        << c.name;
  }
  EXPECT_TRUE(recovery::verify_parsed_action(pin1().signing_key, as_bytes(kApproved),
                                             *json::parse_json(as_bytes(kApproved)), signature)
                  .ok());
}

TEST(RecoveryTransfer, BytesKnownAnswer) {
  auto bytes = recovery::transfer_bytes(as_bytes(kApproved), "x", kDigest, as_bytes("B"));
  ASSERT_TRUE(bytes.ok());
  // Transfer bytes are the prefix with its NUL (26 bytes) and the action payload. The archive id,
  // the digest and the lowercase hex SHA-256 of the blob follow, each preceded by one NUL.
  const std::string expected = std::string("vesk/recovery-transfer/v1\0", 26) + kApproved + std::string("\0x\0", 3) +
                               kDigest + std::string("\0", 1) +
                               "df7e70e5021544f4834bbee64a9e3789febc4be81470df629cad6ddb03320a5c";  // SHA-256("B")
  EXPECT_EQ(text_of_bytes(*bytes), expected);
  // For the archive id x this is 26 + payload + 1 NUL + 1 + 1 NUL + 64 + 1 NUL + 64 hash
  // characters.
  EXPECT_EQ(bytes->size(), 26 + kApproved.size() + 1 + 1 + 1 + 64 + 1 + 64);

  auto signature = recovery::sign_transfer(seed1(), as_bytes(kApproved), "x", kDigest, as_bytes("B"));
  ASSERT_TRUE(signature.ok());
  EXPECT_EQ(to_lower_hex(*signature),
            "d08d8caa94b6f83e59f970fbffb7b3e075c8915a333381d28fb50f1e33747ee2"
            "a25a49041289bd56e8bb02b5e9497dea30db5f0b60c0bbe1a1302e75161ada01");
}

// Only an approved action may be transferred. The digest must be exactly 64 lowercase hex
// characters, the archive id 1 to 128 bytes with no NUL, and the blob 1 to 2,097,152 bytes.
TEST(RecoveryTransfer, InputRules) {
  const Members base = approved_members();
  const std::string proved = object_of(with(with(base, "action", R"("proved")"), "custodian_key", "null"));
  const std::string completed = object_of(with(with(base, "action", R"("completed")"), "custodian_key", "null"));
  const std::string rejected = object_of(with(base, "action", R"("rejected")"));
  std::string upper = kDigest;
  // Uppercasing gives the same hex value in another case, which is still refused.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Bytes blob = bytes_of("B");

  struct Case {
    const char* name;
    std::string action;
    std::string archive_id;
    std::string digest;
    Bytes blob;
    const char* expected;
  };
  const Case cases[] = {
      {"approved", kApproved, "x", kDigest, blob, "ok"},
      {"proved action", proved, "x", kDigest, blob, "Invalid"},
      {"completed action", completed, "x", kDigest, blob, "Invalid"},
      {"rejected action", rejected, "x", kDigest, blob, "Invalid"},
      {"malformed action", "{}", "x", kDigest, blob, "Invalid"},
      {"uppercase digest", kApproved, "x", upper, blob, "Invalid"},
      {"63-character digest", kApproved, "x", kDigest.substr(1), blob, "Invalid"},
      {"65-character digest", kApproved, "x", kDigest + "0", blob, "Invalid"},
      {"digest with a g", kApproved, "x", "g" + kDigest.substr(1), blob, "Invalid"},
      {"archive id with a NUL", kApproved, std::string("a\0b", 3), kDigest, blob, "Invalid"},
      {"archive id of 128 bytes", kApproved, std::string(128, 'a'), kDigest, blob, "ok"},
      {"archive id of 129 bytes", kApproved, std::string(129, 'a'), kDigest, blob, "Invalid"},
      {"empty archive id", kApproved, "", kDigest, blob, "Invalid"},
      {"empty blob", kApproved, "x", kDigest, {}, "Invalid"},
      {"blob of 2,097,152 bytes", kApproved, "x", kDigest, Bytes(2'097'152, 7), "ok"},
      {"blob of 2,097,153 bytes", kApproved, "x", kDigest, Bytes(2'097'153, 7), "Invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(recovery::transfer_bytes(as_bytes(c.action), c.archive_id, c.digest, c.blob)), c.expected)
        << c.name;
  }
}

// Changing any one input of a signed transfer, or the signer, gives Invalid.
TEST(RecoveryTransfer, SignAndVerify) {
  const Bytes blob = bytes_of("{\"version\":1}");
  auto signature = recovery::sign_transfer(seed1(), as_bytes(kApproved), "archive", kDigest, blob);
  ASSERT_TRUE(signature.ok());
  EXPECT_TRUE(recovery::verify_transfer(pin1(), as_bytes(kApproved), "archive", kDigest, blob, *signature).ok());
  EXPECT_TRUE(recovery::verify_recovery_transfer(pin1(), bytes_of(kApproved), "archive", kDigest, blob, *signature)
                  .ok());

  Bytes other_blob = blob;
  // Replacing the last byte changes the blob's hash and so the signed bytes.
  other_blob.back() = ']';
  std::string other_digest = kDigest;
  other_digest[0] = '1';
  EXPECT_EQ(outcome(recovery::verify_transfer(pin1(), as_bytes(kApproved), "archive", kDigest, other_blob, *signature)),
            "Invalid");
  EXPECT_EQ(outcome(recovery::verify_transfer(pin1(), as_bytes(kApproved), "archivf", kDigest, blob, *signature)),
            "Invalid");
  EXPECT_EQ(outcome(recovery::verify_transfer(pin1(), as_bytes(kApproved), "archive", other_digest, blob, *signature)),
            "Invalid");
  EXPECT_EQ(outcome(recovery::verify_transfer(pin2(), as_bytes(kApproved), "archive", kDigest, blob, *signature)),
            "Invalid");
  // An action signature does not pass as a transfer signature.
  auto action_signature = recovery::sign_recovery_action(seed1(), as_bytes(kApproved));
  ASSERT_TRUE(action_signature.ok());
  EXPECT_EQ(
      outcome(recovery::verify_transfer(pin1(), as_bytes(kApproved), "archive", kDigest, blob, *action_signature)),
      "Invalid");
  // An empty blob cannot be signed, matching the lower bound in InputRules.
  EXPECT_EQ(outcome(recovery::sign_transfer(seed1(), as_bytes(kApproved), "archive", kDigest, Bytes{})), "Invalid");
}

}  // namespace
}  // namespace vesk_recovery_test
