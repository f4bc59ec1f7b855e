// Client functions: the vault associated data, local sealing with keys of
// request length, fresh storage keys, and the custodian enrollment checks and
// signing bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/ed25519.h"
#include "client/enrollment.h"
#include "client/local_seal.h"
#include "client/vault_aad.h"
#include "recovery/recovery_fixtures.h"

namespace vesk_recovery_test {
namespace {

// The recovery label for installation "i", account "a" and vault "v". It matches strings 2 to 4 of
// good_strings.
constexpr std::string_view kVaultLabel = "vesk/recovery/v1/i/a/v";
// 32 bytes of 0x01 serve as the recovery key. Its base64 form is the sixth string of the
// statement.
const Bytes kRecoveryPublicKey(32, 0x01);

TEST(VaultAad, KnownAnswer) {
  // The AAD is a fixed prefix followed by a JSON array of the name string and the bytes written as
  // numbers. Quote, backslash and 0x01 are escaped, and empty bytes give [].
  EXPECT_EQ(text_of_bytes(client::vault_aad("x", as_bytes("ab"))), R"(vesk/recovery-vault/v1/["x",[97,98]])");
  EXPECT_EQ(text_of_bytes(client::vault_aad("q\"\\\x01", Bytes{0, 255})),
            R"(vesk/recovery-vault/v1/["q\"\\\u0001",[0,255]])");
  EXPECT_EQ(text_of_bytes(client::vault_aad("x", Bytes{})), R"(vesk/recovery-vault/v1/["x",[]])");
}

TEST(LocalSeal, RoundTripAndRefusals) {
  const SecretBytes key(32, 0x42);
  const Bytes aad = bytes_of("vesk/attachment/v1");
  auto sealed = client::seal_local(key, aad, secret_copy(as_bytes("attachment")));
  ASSERT_TRUE(sealed.ok());
  // Sealing adds 28 bytes. A 10-byte plaintext therefore seals to 38 bytes, and an empty plaintext
  // to 28.
  EXPECT_EQ(sealed->size(), 10u + 28u);

  auto opened = client::open_local(key, aad, *sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(text_of_secret(*opened), "attachment");

  // A different AAD or a different key both make opening Invalid.
  EXPECT_EQ(outcome(client::open_local(key, bytes_of("vesk/attachment/v2"), *sealed)), "Invalid");
  EXPECT_EQ(outcome(client::open_local(SecretBytes(32, 0x43), aad, *sealed)), "Invalid");
  // Keys of 0, 31 and 33 bytes are refused for both sealing and opening. Only the 32-byte key
  // above works.
  for (std::size_t size : {0, 31, 33}) {
    EXPECT_EQ(outcome(client::seal_local(SecretBytes(size, 0x42), aad, secret_copy(as_bytes("x")))), "Invalid");
    EXPECT_EQ(outcome(client::open_local(SecretBytes(size, 0x42), aad, *sealed)), "Invalid");
  }
  // An empty plaintext seals to 28 bytes and opens again.
  auto empty = client::seal_local(key, aad, SecretBytes{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 28u);
  EXPECT_TRUE(client::open_local(key, aad, *empty).ok());
}

TEST(StorageKey, FreshEveryCall) {
  auto first = client::new_storage_key();
  auto second = client::new_storage_key();
  ASSERT_TRUE(first.ok() && second.ok());
  // Two calls in a row must give different keys.
  EXPECT_FALSE(equal_bytes(first->view(), second->view()));
}

// Joins strings that are already JSON literals with commas inside brackets and no spaces. For
// example, "\"a\"" and "\"b\"" give ["a","b"].
std::string enrollment(const std::vector<std::string>& strings) {
  std::string text = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) text += (i == 0 ? "" : ",") + strings[i];
  return text + "]";
}

// Seven JSON string literals in this order: tag, installation, account, vault id, note, recovery
// key and signing public key. The last two are in base64.
std::vector<std::string> good_strings() {
  return {R"("vesk/custodian-key/v1")",
          R"("i")",
          R"("a")",
          R"("v")",
          R"("note")",
          "\"" + base64_encode(kRecoveryPublicKey) + "\"",
          "\"" + base64_encode(vesk_test::hex_bytes(kPublic1Hex)) + "\""};
}

// Works on a copy and replaces the element at a zero-based index.
std::vector<std::string> with_string(std::vector<std::string> strings, std::size_t index, std::string value) {
  strings[index] = std::move(value);
  return strings;
}

// The seed, vault id "v", recovery key and public key are fixed, so each case changes only the
// statement or the label.
Result<Bytes> sign_enrollment(std::string_view statement, std::string_view label = kVaultLabel) {
  return client::sign_enrollment(seed1(), as_bytes(statement), "v", as_bytes(label), kRecoveryPublicKey,
                                 vesk_test::hex_bytes(kPublic1Hex));
}

TEST(Enrollment, SigningBytesKnownAnswer) {
  const std::string statement = enrollment(good_strings());
  EXPECT_EQ(statement,
            R"(["vesk/custodian-key/v1","i","a","v","note","AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
            R"("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="])");
  // The signing bytes are the 21-character tag, one NUL byte (22 bytes in all), then the statement
  // exactly as given.
  EXPECT_EQ(text_of_bytes(client::enrollment_signing_bytes(as_bytes(statement))),
            std::string("vesk/custodian-key/v1\0", 22) + statement);
  auto signature = sign_enrollment(statement);
  ASSERT_TRUE(signature.ok());
  // Ed25519 under the RFC 8032 TEST 1 key, computed independently.
  EXPECT_EQ(to_lower_hex(*signature),
            "1ba1062f26d459e70d0ed72aa7b68e4a251694ba8745bda98bcbb008caacb5bd"
            "e93c95d77ce4a9768b3601bf63940a7d27eec4cc2da02ee8151a4c810ce1750c");
}

TEST(Enrollment, StatementRules) {
  const std::vector<std::string> good = good_strings();
  // One string more and one string fewer than the seven required.
  std::vector<std::string> eight = good;
  eight.push_back(R"("extra")");
  std::vector<std::string> six = good;
  six.pop_back();
  struct Case {
    const char* name;
    std::string statement;
    std::string label;
    const char* expected;
  };
  // Form errors are Invalid: count, types, the note's length (1 to 100 bytes), ids, tag and label.
  // A well-formed statement whose keys differ from the ones supplied is Unverified.
  const Case cases[] = {
      {"as required", enrollment(good), std::string(kVaultLabel), "ok"},
      {"white space after", enrollment(good) + " \n", std::string(kVaultLabel), "ok"},
      {"string 5 of 100 bytes", enrollment(with_string(good, 4, "\"" + std::string(100, 'n') + "\"")),
       std::string(kVaultLabel), "ok"},
      {"string 5 of 101 bytes", enrollment(with_string(good, 4, "\"" + std::string(101, 'n') + "\"")),
       std::string(kVaultLabel), "Invalid"},
      {"empty string 5", enrollment(with_string(good, 4, R"("")")), std::string(kVaultLabel), "Invalid"},
      {"wrong recovery key", enrollment(with_string(good, 5, "\"" + base64_encode(Bytes(32, 2)) + "\"")),
       std::string(kVaultLabel), "Unverified"},
      {"wrong signing key",
       enrollment(with_string(good, 6, "\"" + base64_encode(vesk_test::hex_bytes(kPublic2Hex)) + "\"")),
       std::string(kVaultLabel), "Unverified"},
      {"an eighth string", enrollment(eight), std::string(kVaultLabel), "Invalid"},
      {"six strings", enrollment(six), std::string(kVaultLabel), "Invalid"},
      {"a number in place of a string", enrollment(with_string(good, 4, "5")), std::string(kVaultLabel), "Invalid"},
      {"another vault id", enrollment(with_string(good, 3, R"("w")")), std::string(kVaultLabel), "Invalid"},
      {"another installation", enrollment(with_string(good, 1, R"("j")")), std::string(kVaultLabel), "Invalid"},
      {"another account", enrollment(with_string(good, 2, R"("b")")), std::string(kVaultLabel), "Invalid"},
      {"another tag", enrollment(with_string(good, 0, R"("vesk/custodian-key/v2")")), std::string(kVaultLabel),
       "Invalid"},
      {"a device label", enrollment(good), "vesk/mls/v1/i/a/v", "Invalid"},
      {"a label with a seventh piece", enrollment(good), "vesk/recovery/v1/i/a/v/", "Invalid"},
      {"a label that is not UTF-8", enrollment(good), "vesk/recovery/v1/i/a/v\xff", "Invalid"},
      {"not JSON", "[", std::string(kVaultLabel), "Invalid"},
      {"an object", "{}", std::string(kVaultLabel), "Invalid"},
      // Strings 1 to 5 are judged before the keys.
      {"wrong key and wrong vault id", enrollment(with_string(with_string(good, 5, R"("AA==")"), 3, R"("w")")),
       std::string(kVaultLabel), "Invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(sign_enrollment(c.statement, c.label)), c.expected) << c.name;
}

TEST(Enrollment, SignatureCoversTheBytesAsReceived) {
  const std::string compact = enrollment(good_strings());
  std::string spaced = compact;
  // A space after the opening bracket gives the same JSON value but different bytes.
  spaced.insert(1, " ");
  auto compact_signature = sign_enrollment(compact);
  auto spaced_signature = sign_enrollment(spaced);
  ASSERT_TRUE(compact_signature.ok() && spaced_signature.ok());
  // The two signatures differ because the signature covers the received bytes, not the parsed
  // value.
  EXPECT_NE(*compact_signature, *spaced_signature);
  const Bytes public_key = vesk_test::hex_bytes(kPublic1Hex);
  EXPECT_TRUE(ed25519::verify(public_key, client::enrollment_signing_bytes(as_bytes(spaced)), *spaced_signature));
  // The spaced statement's signature does not verify over the compact bytes.
  EXPECT_FALSE(ed25519::verify(public_key, client::enrollment_signing_bytes(as_bytes(compact)), *spaced_signature));
}

}  // namespace
}  // namespace vesk_recovery_test
