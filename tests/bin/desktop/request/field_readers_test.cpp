/*
 * Tests the request field readers on small JSON texts parsed in place. It covers string, unsigned
 * and base64 members of a request object, the lowercase UUID check, SHA-256 hex and base64 reply
 * values, and kind-aware JSON equality. Every test gets its input through parse. A text that fails
 * to parse is reported as a test failure, but parse still returns a default-constructed
 * ParsedJson. The readers under test are then called on that value rather than the test stopping.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "bin/desktop/request/field_readers.h"
#include "json/parsed.h"

namespace vesk_crypto::host {
namespace {

// EXPECT rather than ASSERT, so the failing text is printed and the caller still gets a value to
// pass on.
json::ParsedJson parse(std::string_view text) {
  Result<json::ParsedJson> value = json::parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::ParsedJson();
}

TEST(FieldReaders, StringField) {
  const json::ParsedJson request = parse(R"({"s":"text","e":"","n":1,"z":null})");

  EXPECT_EQ(*string_field(request, "s"), "text");
  EXPECT_EQ(*string_field(request, "e"), "");
  // Only a string member is read, and the empty string counts as one. A number, a null and an
  // absent member all fail with CryptoError::Invalid.
  for (const char* name : {"n", "z", "missing"}) {
    Result<std::string> field = string_field(request, name);
    ASSERT_FALSE(field.ok()) << name;
    EXPECT_EQ(field.error(), CryptoError::Invalid);
  }
  // A top-level value that is not an object is refused, even when it is the very string being
  // asked for.
  EXPECT_FALSE(string_field(parse(R"("s")"), "s").ok());
}

TEST(FieldReaders, U64FieldAcceptsOnlyUnsignedLiteralsBelowTwoToThe53) {
  struct Case {
    const char* value;
    bool accepted;
    std::uint64_t expected;
  };
  // The largest accepted value is 2^53 − 1 = 9007199254740991, and 2^53 itself is already refused.
  // A fraction, an exponent, any minus sign (even -0), a quoted number, a boolean and null are
  // refused too.
  const Case cases[] = {
      {"0", true, 0},
      {"9007199254740991", true, 9007199254740991ULL},
      {"9007199254740992", false, 0},
      {"18446744073709551615", false, 0},
      {"1.0", false, 0},
      {"1e0", false, 0},
      {"-1", false, 0},
      {"-0", false, 0},
      {"\"1\"", false, 0},
      {"true", false, 0},
      {"null", false, 0},
  };
  for (const auto& c : cases) {
    // Each literal is spliced unchanged into {"n":<value>}, so the reader sees it exactly as
    // written.
    Result<std::uint64_t> field = u64_field(parse(std::string(R"({"n":)") + c.value + "}"), "n");
    EXPECT_EQ(field.ok(), c.accepted) << c.value;
    if (field.ok()) {
      EXPECT_EQ(*field, c.expected);
    } else {
      EXPECT_EQ(field.error(), CryptoError::Invalid);
    }
  }
  EXPECT_FALSE(u64_field(parse("{}"), "n").ok());
}

TEST(FieldReaders, Base64FieldsDecodeAStringMemberWithALimit) {
  const std::string key32 = std::string(43, 'A') + "=";  // 44 characters, 32 bytes
  const std::string bytes3 = "AAEC";  // 00 01 02
  const json::ParsedJson request = parse(R"({"k":")" + key32 + R"(","c":")" + bytes3 + R"(","n":1})");
  EXPECT_EQ(base64_field(request, "k", 32)->size(), 32u);
  EXPECT_EQ(public_base64_field(request, "k", 32)->size(), 32u);
  // The content where it lies, with room before and after it.
  Result<SecretBytes> content = content_base64_field(request, "c", 3, 2, 1);
  ASSERT_TRUE(content.ok());
  // Two zero bytes of room, then the decoded 00 01 02, then one zero byte: six bytes in all.
  EXPECT_EQ(to_lower_hex(view_of(*content)), "000000010200");
  // Every reader fails in each of these cases: 32 bytes over a limit of 16, 3 bytes over a limit
  // of 2, a number member, and an absent member.
  for (const auto& [name, limit] : {std::pair{"k", 16}, {"c", 2}, {"n", 32}, {"missing", 32}}) {
    EXPECT_FALSE(base64_field(request, name, limit).ok()) << name;
    EXPECT_FALSE(public_base64_field(request, name, limit).ok()) << name;
    EXPECT_FALSE(content_base64_field(request, name, limit, 2, 1).ok()) << name;
  }
}

TEST(FieldReaders, LowercaseUuids) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"00000000-0000-4000-8000-00000000000a", true},
      {"0123abcd-ef01-2345-6789-abcdefabcdef", true},
      {"0123ABCD-ef01-2345-6789-abcdefabcdef", false},   // upper case
      {"{0123abcd-ef01-2345-6789-abcdefabcdef}", false},  // braces
      {"0123abcdef0123456789abcdefabcdef", false},        // no hyphens
      {"0123abcd-ef01-2345-6789-abcdefabcde", false},     // 35 bytes
      {"0123abcd-ef01-2345-6789-abcdefabcdef0", false},   // 37 bytes
      {"0123abcd_ef01-2345-6789-abcdefabcdef", false},
      {"0123abcd-ef01-2345-6789-abcdefabcdeg", false},
      {"0123abcd-ef01-2345-6789a-bcdefabcdef", false},    // hyphen moved
      {"", false},
  };
  // Only the 36-byte 8-4-4-4-12 layout of lowercase hex digits with hyphens at those places
  // passes. Version and variant digits are not checked: the second case has a 2 where a version
  // digit would sit.
  for (const auto& c : cases) EXPECT_EQ(is_lowercase_uuid(c.text), c.accepted) << c.text;
}

TEST(FieldReaders, DigestHexAndBase64Values) {
  // FIPS 180-2 example: SHA-256("abc").
  EXPECT_EQ(sha256_hex(as_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(ByteView{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // As a reply writes them.
  EXPECT_EQ(text_of(json::compact_json(base64_value(Bytes{0xfb, 0xff}))), "\"+/8=\"");
  EXPECT_EQ(text_of(json::compact_json(base64_value(Bytes{}))), "\"\"");
  EXPECT_EQ(text_of(json::compact_json(public_base64_value(Bytes{0xfb, 0xff}))), "\"+/8=\"");
}

TEST(FieldReaders, JsonEqualComparesKindsAndValues) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Numbers compare only within their kind, so 1 and 1.0 differ while 1.0 and 1e0 match, and -0
  // and 0 differ. Strings compare after escape decoding. Arrays compare in order and by length.
  // Objects compare by their member set, whatever the member order.
  const Case cases[] = {
      {"null", "null", true},
      {"true", "true", true},
      {"true", "false", false},
      {"1", "1", true},
      {"1", "1.0", false},  // unsigned and floating-point differ
      {"1.0", "1e0", true},
      {"-1", "-1", true},
      {"-1", "-1.0", false},
      {"-0", "0", false},
      {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"\\u0061\"", true},
      {"\"a\"", "\"A\"", false},
      {"[1,[2]]", "[1,[2]]", true},
      {"[1,2]", "[2,1]", false},
      {"[1]", "[1,1]", false},
      {R"({"a":1,"b":[null]})", R"({"b":[null],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":1})", R"({"b":1})", false},
      {R"({"a":1})", "[1]", false},
      {"null", "false", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(parse(c.a), parse(c.b)), c.equal) << c.a << " vs " << c.b;
    // Each pair is also checked the other way round, so the comparison must give the same answer
    // in both directions.
    EXPECT_EQ(json_equal(parse(c.b), parse(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace vesk_crypto::host
