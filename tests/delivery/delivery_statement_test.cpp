// Delivery statements: the exact delivery signing bytes, the statement check
// against the signer's identity label (codes and order), signing for the own
// device only, and verification against the delivered blobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "delivery/delivery_statement.h"
#include "delivery/identity_label.h"
#include "recovery/recovery_fixtures.h"

namespace vesk_recovery_test {
namespace {

// The ok case in DeliveryVerify pairs this digest with the blob "ciphertext".
constexpr const char* kCiphertextDigest = "305531dcc50ebca31cf1d5b31e9fc76ed51f66b3b6dd5a030c6539ae6532f979";
// The verify tests pair this digest with an empty welcome blob.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The defaults give a statement that checks against a label with installation i and device d.
struct StatementFields {
  std::string installation = "i";
  std::string device = "d";
  std::string kind = "message";
  std::string packages = "[]";
  std::string ciphertext = kCiphertextDigest;
  std::string welcome = kEmptyDigest;
  std::string extra;  // raw members appended at the end
};

// Builds the statement JSON with a fixed conversation, client_id m1, epoch 3, roster, empty
// attachments and an empty recovery, with the fields in between; `extra` lands before the closing
// brace.
std::string statement(const StatementFields& f = {}) {
  return R"({"installation":")" + f.installation + R"(","conversation":"c","device":")" + f.device +
         R"(","client_id":"m1","kind":")" + f.kind + R"(","epoch":3,"roster":"r","packages":)" + f.packages +
         R"(,"attachments":[],"ciphertext":")" + f.ciphertext + R"(","welcome":")" + f.welcome +
         R"(","recovery":"")" + f.extra + "}";
}

// Returns a JSON array of `count` copies of "p"; for example 3 gives ["p","p","p"].
std::string packages(std::size_t count) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) list += (i == 0 ? "\"p\"" : ",\"p\"");
  return list + "]";
}

TEST(DeliverySigningBytes, KnownAnswer) {
  const std::string payload = statement();
  // The signing bytes are the 16-character prefix vesk/delivery/v1, a NUL byte, then the payload
  // unchanged.
  EXPECT_EQ(text_of_bytes(delivery::delivery_signing_bytes(as_bytes(payload))),
            std::string("vesk/delivery/v1\0", 17) + payload);
  // Signing checks the payload against kDeviceLabel, whose installation and device must match the
  // statement.
  auto signature = delivery::sign_statement(seed1(), as_bytes(kDeviceLabel), as_bytes(payload));
  ASSERT_TRUE(signature.ok());
  // Ed25519 under the RFC 8032 TEST 1 key, computed independently.
  EXPECT_EQ(to_lower_hex(*signature),
            "36f2ad7427db7ad4a91ee59614573c5b38746951d8add7a060694f5513a92b07"
            "f3eccb82fa976ff1424b76bf787d98f445aa554ea9163866a307b7cb8de90805");
}

TEST(DeliveryStatement, ChecksAgainstTheIdentityLabel) {
  struct Case {
    const char* name;
    std::string payload;
    std::string label;
    const char* expected;
  };
  std::string at_limit = statement();
  // Pads with spaces after the closing brace up to kMaxStatementPayload, which the case names give
  // as 131,072 bytes.
  at_limit.resize(delivery::kMaxStatementPayload, ' ');
  // The label must split into exactly six pieces, vesk, mls, v1, the statement's installation, any
  // account, and the statement's device; malformed UTF-8 gives Invalid, other mismatches
  // Unverified, and at most 1,024 packages and an exact lowercase kind are allowed.
  const Case cases[] = {
      {"matching label", statement(), "vesk/mls/v1/i/a/d", "ok"},
      {"another account piece", statement(), "vesk/mls/v1/i/other/d", "ok"},
      {"a seventh piece", statement(), "vesk/mls/v1/i/a/d/x", "Unverified"},
      {"ending in a slash", statement(), "vesk/mls/v1/i/a/d/", "Unverified"},
      {"five pieces", statement(), "vesk/mls/v1/i/d", "Unverified"},
      {"recovery label", statement(), "vesk/recovery/v1/i/a/d", "Unverified"},
      {"capital MLS", statement(), "vesk/MLS/v1/i/a/d", "Unverified"},
      {"other installation", statement(), "vesk/mls/v1/j/a/d", "Unverified"},
      {"other device", statement(), "vesk/mls/v1/i/a/e", "Unverified"},
      {"label not UTF-8", statement(), "vesk/mls/v1/i/a/d\xff", "Invalid"},
      {"label with an overlong slash", statement(), "vesk/mls/v1/i/a\xc0\xaf" "d", "Invalid"},
      {"1,024 packages", statement({.packages = packages(1024)}), "vesk/mls/v1/i/a/d", "ok"},
      {"1,025 packages", statement({.packages = packages(1025)}), "vesk/mls/v1/i/a/d", "Unverified"},
      {"kind in capitals", statement({.kind = "Message"}), "vesk/mls/v1/i/a/d", "Unverified"},
      {"kind with a letter added", statement({.kind = "messages"}), "vesk/mls/v1/i/a/d", "Unverified"},
      {"empty kind", statement({.kind = ""}), "vesk/mls/v1/i/a/d", "Unverified"},
      {"unknown key", statement({.extra = R"(,"note":"x")"}), "vesk/mls/v1/i/a/d", "Invalid"},
      {"optional fields as null", statement({.extra = R"(,"parent":null,"target":"t")"}), "vesk/mls/v1/i/a/d", "ok"},
      {"131,072 bytes", at_limit, "vesk/mls/v1/i/a/d", "ok"},
      {"131,073 bytes", at_limit + " ", "vesk/mls/v1/i/a/d", "Invalid"},
      // The statement is read before the label is looked at.
      {"malformed statement, wrong label", "{", "x", "Invalid"},
      // The label comes before the package count and the kind.
      {"wrong label and bad kind", statement({.kind = "x"}), "vesk/mls/v1/i/a/e", "Unverified"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(delivery::check_statement(as_bytes(c.payload), as_bytes(c.label))), c.expected) << c.name;
  }
  // Each of the five accepted kinds passes against the device label.
  for (const char* kind : {"edit", "message", "commit", "reaction", "bootstrap"}) {
    EXPECT_TRUE(delivery::check_statement(as_bytes(statement({.kind = kind})), as_bytes(kDeviceLabel)).ok()) << kind;
  }
}

TEST(DeliveryStatement, ReturnsTheParsedStatement) {
  auto parsed = delivery::check_statement(as_bytes(statement()), as_bytes(kDeviceLabel));
  ASSERT_TRUE(parsed.ok());
  // These values come from the fixed parts of statement().
  EXPECT_EQ(parsed->client_id, "m1");
  EXPECT_EQ(parsed->epoch, 3u);
  // No parent member is written, so the field has no value.
  EXPECT_FALSE(parsed->parent.has_value());
}

TEST(DeliveryStatement, DeviceSignsOnlyForItself) {
  // The label names device e while the statement names d, so signing is refused.
  EXPECT_EQ(outcome(delivery::sign_statement(seed1(), as_bytes("vesk/mls/v1/i/a/e"), as_bytes(statement()))),
            "Unverified");
  // An unknown key in the statement refuses signing as well.
  EXPECT_EQ(outcome(delivery::sign_statement(seed1(), as_bytes(kDeviceLabel),
                                             as_bytes(statement({.extra = R"(,"note":"x")"})))),
            "Invalid");
}

TEST(DeliveryVerify, DigestsSignatureAndSender) {
  const std::string payload = statement();
  auto signature = delivery::sign_statement(seed1(), as_bytes(kDeviceLabel), as_bytes(payload));
  ASSERT_TRUE(signature.ok());
  // Wraps verify_delivery and returns only the outcome code.
  auto verify = [&](IdentityPin sender, std::string text, Bytes sig, std::string ciphertext, std::string welcome) {
    return outcome(delivery::verify_delivery(std::move(sender), bytes_of(text), std::move(sig), bytes_of(ciphertext),
                                             bytes_of(welcome)));
  };
  // The blob "ciphertext" and an empty welcome match the statement's digests.
  EXPECT_EQ(verify(pin1(), payload, *signature, "ciphertext", ""), "ok");
  // One changed letter in the blob no longer matches its digest.
  EXPECT_EQ(verify(pin1(), payload, *signature, "ciphertexT", ""), "Invalid");
  EXPECT_EQ(verify(pin1(), payload, *signature, "ciphertext", "w"), "Invalid");
  // pin2 does not match the key the payload was signed with.
  EXPECT_EQ(verify(pin2(), payload, *signature, "ciphertext", ""), "Invalid");
  // The matching key but a label for another device gives Unverified.
  EXPECT_EQ(verify(pin1("vesk/mls/v1/i/a/e"), payload, *signature, "ciphertext", ""), "Unverified");
  Bytes flipped = *signature;
  flipped[0] ^= 0x01;
  EXPECT_EQ(verify(pin1(), payload, flipped, "ciphertext", ""), "Invalid");

  // The right digest in uppercase does not match.
  std::string upper = kCiphertextDigest;
  // The cast to unsigned char keeps std::toupper defined for every byte value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string upper_payload = statement({.ciphertext = upper});
  auto upper_signature = delivery::sign_statement(seed1(), as_bytes(kDeviceLabel), as_bytes(upper_payload));
  ASSERT_TRUE(upper_signature.ok());
  // Signing accepted the uppercase digest, so the refusal comes from verification.
  EXPECT_EQ(verify(pin1(), upper_payload, *upper_signature, "ciphertext", ""), "Invalid");

  // A welcome blob is checked the same way.
  const std::string welcome_payload = statement({.welcome = to_lower_hex(sha256(as_bytes("welcome")))});
  auto welcome_signature = delivery::sign_statement(seed1(), as_bytes(kDeviceLabel), as_bytes(welcome_payload));
  ASSERT_TRUE(welcome_signature.ok());
  EXPECT_EQ(verify(pin1(), welcome_payload, *welcome_signature, "ciphertext", "welcome"), "ok");
  // Once the statement names a welcome digest, an empty welcome blob no longer matches it.
  EXPECT_EQ(verify(pin1(), welcome_payload, *welcome_signature, "ciphertext", ""), "Invalid");
}

TEST(IdentityLabel, SplitsOnEverySlash) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(*delivery::split_identity_label(as_bytes("vesk/mls/v1/i/a/d")),
            (Pieces{"vesk", "mls", "v1", "i", "a", "d"}));
  // Every slash starts a new piece, so leading, doubled and trailing slashes give empty pieces,
  // and an empty label gives one empty piece.
  EXPECT_EQ(*delivery::split_identity_label(as_bytes("/a//")), (Pieces{"", "a", "", ""}));
  EXPECT_EQ(*delivery::split_identity_label(as_bytes("")), (Pieces{""}));
  // Multibyte UTF-8 pieces are accepted.
  EXPECT_TRUE(delivery::split_identity_label(as_bytes("caf\xc3\xa9/\xf0\x9f\x98\x80")).has_value());
  // Refused: a stray continuation byte, a cut-off lead byte, an encoded surrogate, a code point
  // past U+10FFFF and an overlong form.
  for (const char* bad : {"\x80", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe0\x80\xaf"}) {
    EXPECT_FALSE(delivery::split_identity_label(as_bytes(bad)).has_value()) << bad;
  }
}

TEST(IdentityLabel, MadeLabelsSplitBackIntoTheirPieces) {
  // make_identity_label joins vesk, the kind, v1, installation, account and owner with slashes.
  const std::string device = delivery::make_identity_label("mls", "inst", "acct", "dev");
  EXPECT_EQ(device, "vesk/mls/v1/inst/acct/dev");
  const auto pieces = delivery::split_identity_label(as_bytes(device));
  ASSERT_TRUE(pieces.has_value());
  EXPECT_TRUE(delivery::has_label_form(*pieces, "mls"));
  // The piece constants index the split label.
  EXPECT_EQ((*pieces)[delivery::kInstallationPiece], "inst");
  EXPECT_EQ((*pieces)[delivery::kAccountPiece], "acct");
  EXPECT_EQ((*pieces)[delivery::kOwnerPiece], "dev");
  EXPECT_EQ(delivery::make_identity_label("recovery", "i", "a", "v"), "vesk/recovery/v1/i/a/v");
}

}  // namespace
}  // namespace vesk_recovery_test
