/*
 * Tests the request envelope check and the reply line writer. A request line is built from a JSON
 * template whose members can be swapped or dropped. It is then checked directly through
 * check_envelope, or through handle_request for the refusal cases. The reply tests feed reply_line
 * a value or an error and compare the exact line it writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "bin/desktop/request/reply.h"
#include "bin/desktop/loop/request_envelope.h"
#include "bin/desktop/loop/request_loop.h"
#include "json/parsed.h"

namespace vesk_crypto::host {
namespace {

using json::JsonValue;

constexpr const char* kInstallation = "00000000-0000-4000-8000-000000000001";
constexpr const char* kAccount = "00000000-0000-4000-8000-0000000000a2";
constexpr const char* kId = "00000000-0000-4000-8000-000000000003";
const std::string kKey = std::string(42, 'A') + "E=";  // 32 bytes, the last one 0x01

// A request line whose members can be replaced or removed one at a time.
std::string request(const std::string& installation = std::string("\"") + kInstallation + "\"",
                    const std::string& account = std::string("\"") + kAccount + "\"",
                    const std::string& id = std::string("\"") + kId + "\"",
                    const std::string& storage_key = "\"" + kKey + "\"") {
  // The method member is always present. Each other member is appended only when its argument is
  // non-empty, so passing "" removes it. An argument is inserted as raw JSON, so "1" or "7" puts a
  // number where a string belongs.
  std::string text = "{\"method\":\"x\"";
  if (!installation.empty()) text += ",\"installation\":" + installation;
  if (!account.empty()) text += ",\"account\":" + account;
  if (!id.empty()) text += ",\"id\":" + id;
  if (!storage_key.empty()) text += ",\"storage_key\":" + storage_key;
  return text + "}";
}

TEST(RequestEnvelope, ValidEnvelopeBuildsTheContext) {
  Result<json::ParsedJson> parsed = json::parse_json(request());
  ASSERT_TRUE(parsed.ok());
  // The root is joined with a stem made of installation, account and id, separated by dots; the
  // spaced root shows it is used unquoted.
  Result<RequestContext> context = check_envelope("/var/root dir", *parsed);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->installation, kInstallation);
  EXPECT_EQ(context->account, kAccount);
  EXPECT_EQ(context->id, kId);
  EXPECT_EQ(context->base_path.string(),
            std::string("/var/root dir/") + kInstallation + "." + kAccount + "." + kId);
  // A 44-character base64 text with one '=' decodes to 32 bytes. The expected key is 31 zero bytes
  // followed by 1, which matches kKey.
  Bytes expected_key(32, 0);
  expected_key[31] = 1;
  EXPECT_EQ(to_bytes(context->storage_key.view()), expected_key);

  // The root is used as given: relative stays relative, empty gives the stem.
  EXPECT_EQ(check_envelope("data", *parsed)->base_path.string(),
            std::string("data/") + kInstallation + "." + kAccount + "." + kId);
  // With an empty root, the base path is the bare stem, with no leading separator.
  EXPECT_EQ(check_envelope("", *parsed)->base_path.string(),
            std::string(kInstallation) + "." + kAccount + "." + kId);
}

TEST(RequestEnvelope, EveryBrokenMemberIsRefusedWithCodeZero) {
  const std::string upper = "\"00000000-0000-4000-8000-00000000000A\"";
  const std::string braces = "\"{00000000-0000-4000-8000-000000000001}\"";
  const std::string no_hyphens = "\"00000000000040008000000000000001\"";
  struct Case {
    const char* name;
    std::string line;
  };
  // The storage key cases check length and canonical form. Unpadded text is refused. Non-zero
  // leftover bits are refused. Forty 'A's plus "AA==" decode to 31 bytes and 44 'A's to 33, and
  // both are refused because only 32 are accepted.
  const Case cases[] = {
      {"not JSON", "{"},
      {"not an object", "[]"},
      {"installation missing", request("")},
      {"account missing", request(std::string("\"") + kInstallation + "\"", "")},
      {"id missing", request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"", "")},
      {"installation not a string", request("1")},
      {"installation upper case", request(upper)},
      {"account with braces", request(std::string("\"") + kInstallation + "\"", braces)},
      {"id without hyphens",
       request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"", no_hyphens)},
      {"storage key missing", request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"",
                                      std::string("\"") + kId + "\"", "")},
      {"storage key not a string", request(std::string("\"") + kInstallation + "\"",
                                           std::string("\"") + kAccount + "\"", std::string("\"") + kId + "\"", "7")},
      {"storage key without padding",
       request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"",
               std::string("\"") + kId + "\"", "\"" + std::string(43, 'A') + "\"")},
      {"storage key with a non-zero trailing bit",
       request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"",
               std::string("\"") + kId + "\"", "\"" + std::string(42, 'A') + "B=\"")},
      {"storage key of 31 bytes",
       request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"",
               std::string("\"") + kId + "\"", "\"" + std::string(40, 'A') + "AA==\"")},
      {"storage key of 33 bytes",
       request(std::string("\"") + kInstallation + "\"", std::string("\"") + kAccount + "\"",
               std::string("\"") + kId + "\"", "\"" + std::string(44, 'A') + "\"")},
  };
  for (const auto& c : cases) {
    // Each line goes through the whole request path with its newline. Every case, from unparsable
    // JSON to a bad key, must end in CryptoError::Invalid.
    const auto outcome = handle_request("/tmp", as_bytes(c.line + "\n"));
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error(), CryptoError::Invalid) << c.name;
  }
}

// Each reply is one JSON object ending in a newline. A value goes under "result" and an error goes
// under "error" as a fixed sentence.
TEST(Reply, LinesForValuesAndTheThreeMessages) {
  struct Case {
    Result<JsonValue> outcome;
    std::string line;
  };
  // The members are set as z then a, but the expected text lists a first, so object keys come out
  // sorted, not in insertion order.
  JsonValue object = JsonValue::empty_object();
  object.set("z", JsonValue("last"));
  object.set("a", JsonValue::unsigned_number(1));
  const Case cases[] = {
      {JsonValue(), "{\"result\":null}\n"},
      {object, "{\"result\":{\"a\":1,\"z\":\"last\"}}\n"},
      {JsonValue("line\nbreak"), "{\"result\":\"line\\nbreak\"}\n"},
      {CryptoError::Invalid, "{\"error\":\"The encrypted data is invalid or could not be authenticated.\"}\n"},
      {CryptoError::Unverified, "{\"error\":\"This device's identity is not verified for this conversation.\"}\n"},
      {CryptoError::Unavailable, "{\"error\":\"The encrypted conversation state is unavailable.\"}\n"},
  };
  // The embedded newline must come out escaped, so that a reply never spans two lines.
  for (const auto& c : cases) EXPECT_EQ(text_of(reply_line(c.outcome)), c.line);
}

}  // namespace
}  // namespace vesk_crypto::host
