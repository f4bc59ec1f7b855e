/*
 * Tests parse_json and JsonValue. A text is parsed into a ParsedJson, turned into an owned
 * JsonValue and written back with compact_json, so each case checks both what parsing accepts and
 * the exact compact text that comes out. The writer sorts object members by bytes, keeps the later
 * of repeated names, writes no white space and writes floats so they parse back as floats. Parsing
 * refuses anything but exactly one value with optional surrounding white space, and refuses
 * nesting deeper than 127 levels.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/parsed.h"
#include "json/value.h"

namespace vesk_crypto::json {
namespace {

// text_of gives the text of the buffer compact_json returns; it is copied into a std::string for
// comparison.
std::string compact(const JsonValue& value) { return std::string(text_of(compact_json(value))); }
// A parsed value written as the program writes one: through an owned copy.
std::string compact(JsonView value) { return compact(JsonValue(value)); }

struct ParseCase {
  std::string input;
  bool accepted;
  std::string written;  // compact text when accepted
};

// White space between tokens is dropped and members come out sorted by name. Of two equal names,
// the later value replaces the earlier one whole, even when the earlier one is an object.
TEST(JsonValue, ParsesOneValueAndWritesItCompactly) {
  const ParseCase cases[] = {
      {"null", true, "null"},
      {" \t{ \"b\" : 1 , \"a\" : [ true , false , null ] }\r\n", true, R"({"a":[true,false,null],"b":1})"},
      {R"({"a":1,"a":2})", true, R"({"a":2})"},            // the later member wins
      {R"({"a":{"x":1},"a":null})", true, R"({"a":null})"},
      {R"([[],{},""])", true, R"([[],{},""])"},
      {R"("\u00e9\/")", true, "\"\xc3\xa9/\""},            // escapes decoded, written raw
      {"", false, ""},
      {"\n", false, ""},                                    // an empty line
      {"{} {}", false, ""},                                 // two values
      {"{}x", false, ""},
      {std::string("{}\0", 3), false, ""},
      {"[1,]", false, ""},                                  // trailing comma
      {R"({"a":1,})", false, ""},
      {R"({"a"})", false, ""},
      {R"({"a":})", false, ""},
      {R"({,"a":1})", false, ""},
      {"{1:2}", false, ""},
      {"['a']", false, ""},
      {"[1 2]", false, ""},
      {"[1}", false, ""},
      {"{]", false, ""},
      {"[", false, ""},
      {"]", false, ""},
      {"[1,2", false, ""},
  };
  for (const auto& c : cases) {
    Result<ParsedJson> value = parse_json(c.input);
    EXPECT_EQ(value.ok(), c.accepted) << c.input;
    if (value.ok() && c.accepted) {
      EXPECT_EQ(compact(*value), c.written) << c.input;
    } else if (!value.ok()) {
      // A refused text reports CryptoError::Invalid, whatever was wrong with it.
      EXPECT_EQ(value.error(), CryptoError::Invalid);
    }
  }
}

struct NumberCase {
  std::string input;
  JsonKind kind;
  std::string written;  // empty: refused
};

// Integers that fit in uint64 are Unsigned, and negative ones that fit in int64 are Negative.
// Everything else is Float, including -0 and integers just outside those ranges. For example,
// 18446744073709551616 is 2^64 and becomes a double written as 18446744073709551616.0.
TEST(JsonValue, NumberKindsAndTheirWrittenForm) {
  const NumberCase cases[] = {
      {"0", JsonKind::Unsigned, "0"},
      {"18446744073709551615", JsonKind::Unsigned, "18446744073709551615"},
      {"-1", JsonKind::Negative, "-1"},
      {"-9223372036854775808", JsonKind::Negative, "-9223372036854775808"},
      {"1.0", JsonKind::Float, "1.0"},  // stays a float when written
      {"1e0", JsonKind::Float, "1.0"},
      {"100e0", JsonKind::Float, "100.0"},
      {"-0", JsonKind::Float, "-0.0"},
      {"0.1", JsonKind::Float, "0.1"},
      {"-2.5", JsonKind::Float, "-2.5"},
      {"1.5e300", JsonKind::Float, "1.5e+300"},
      {"18446744073709551616", JsonKind::Float, "18446744073709551616.0"},
      {"-9223372036854775809", JsonKind::Float, "-9223372036854775808.0"},
      {"1e-400", JsonKind::Float, "0.0"},  // too small for a double: zero
      {"-1e-400", JsonKind::Float, "-0.0"},
      {"1e400", JsonKind::Float, ""},      // too large for a double: refused
      {"-1e400", JsonKind::Float, ""},
      {"0.0000001e309", JsonKind::Float, "1e+302"},
  };
  for (const auto& c : cases) {
    Result<ParsedJson> value = parse_json(c.input);
    if (c.written.empty()) {
      EXPECT_FALSE(value.ok()) << c.input;
      continue;
    }
    ASSERT_TRUE(value.ok()) << c.input;
    EXPECT_EQ(value->view().kind(), c.kind) << c.input;
    const std::string written = compact(*value);
    EXPECT_EQ(written, c.written) << c.input;
    // What is written reads back as the same kind.
    Result<ParsedJson> again = parse_json(written);
    ASSERT_TRUE(again.ok()) << written;
    EXPECT_EQ(again->view().kind(), c.kind) << written;
  }
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each array or object opened counts as one level: 127 nested pairs of brackets parse, and 128 do
// not.
TEST(JsonValue, NestingIsLimitedTo127Levels) {
  EXPECT_TRUE(parse_json(nested_arrays(127)).ok());
  EXPECT_FALSE(parse_json(nested_arrays(128)).ok());

  // Objects count as levels too.
  std::string objects;
  // 126 nested objects around an empty array make exactly 127 levels, so one more array around
  // them goes past the limit.
  for (int i = 0; i < 126; ++i) objects += "{\"a\":";
  objects += "[]";
  for (int i = 0; i < 126; ++i) objects += "}";
  EXPECT_TRUE(parse_json(objects).ok());
  EXPECT_FALSE(parse_json("[" + objects + "]").ok());

  // Far deeper input fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')).ok());
}

TEST(JsonValue, WriterEscapesOnlyQuoteBackslashAndControlCharacters) {
  const std::string text = std::string("\x01\x08\x09\x0a\x0c\x0d\x1f\"\\/\x7f", 11) + "\xc3\xa9";
  // Only the quote, the backslash and bytes below 0x20 are escaped; '/', 0x7F and the UTF-8 bytes
  // of é go out as they are.
  EXPECT_EQ(compact(JsonValue(text)), "\"\\u0001\\b\\t\\n\\f\\r\\u001f\\\"\\\\/\x7f\xc3\xa9\"");
}

TEST(JsonValue, MembersAreWrittenInAscendingByteOrder) {
  JsonValue object = JsonValue::empty_object();
  for (const char* name : {"b", "\xc3\xa9", "aa", "B", "a", ""}) object.set(name, JsonValue(true));
  // Names compare as unsigned bytes. "" comes first, "B" (0x42) sorts before "a" (0x61), "a" comes
  // before its extension "aa", and é, whose first byte is 0xC3, comes last.
  EXPECT_EQ(compact(object), "{\"\":true,\"B\":true,\"a\":true,\"aa\":true,\"b\":true,\"\xc3\xa9\":true}");
}

TEST(JsonValue, BuiltValuesAndCopies) {
  JsonValue array = JsonValue::empty_array();
  array.push_back(JsonValue::signed_number(-3));
  array.push_back(JsonValue::signed_number(3));
  array.push_back(JsonValue::float_number(2));
  array.push_back(nullptr);
  JsonValue object = JsonValue::empty_object();
  object.set("list", array);
  // Copying a JsonValue copies the whole tree, so replacing "list" in object leaves the array in
  // copy unchanged.
  JsonValue copy = object;  // deep copy
  object.set("list", JsonValue("changed"));
  EXPECT_EQ(compact(copy), R"({"list":[-3,3,2.0,null]})");
  EXPECT_EQ(compact(object), R"({"list":"changed"})");
  // Building on a value of another kind replaces it.
  JsonValue text("s");
  // push_back on a string value turns it into an array, and set on that array then turns it into
  // an object.
  text.push_back(JsonValue());
  EXPECT_EQ(compact(text), "[null]");
  text.set("a", JsonValue());
  EXPECT_EQ(compact(text), R"({"a":null})");
  object.erase("list");
  // Erasing a name that is not present leaves the object unchanged.
  object.erase("missing");
  EXPECT_EQ(compact(object), "{}");
}

}  // namespace
}  // namespace vesk_crypto::json
