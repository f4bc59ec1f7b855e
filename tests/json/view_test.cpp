// Parsed values read through views on the compact tape: every accessor gives
// back what the text holds, a wrong kind gives nothing, and an owned copy of
// a parsed value is built on without touching the text it came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "json/document.h"
#include "json/parsed.h"
#include "json/value.h"

namespace vesk_crypto::json {
namespace {

std::string compact(const JsonValue& value) { return std::string(text_of(compact_json(value))); }
// A parsed value written through an owned copy: the same text as the built
// value of the same kind and content (the shortest round-trip form of a
// double tells every double apart, -0.0 and 0.0 included).
std::string compact(JsonView value) { return compact(JsonValue(value)); }

ParsedJson parsed(const std::string& text) {
  Result<ParsedJson> value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : ParsedJson();
}

// The built value each literal stands for; numbers on both sides of the
// tape's one-word limit (2^56) and doubles with and without low bits.
struct ScalarCase {
  std::string text;
  JsonValue expected;
};

// The n-th element of a parsed array.
JsonView element(JsonView array, std::size_t n) {
  auto item = array.elements().begin();
  for (std::size_t i = 0; i < n; ++i) ++item;
  return *item;
}

TEST(ParsedValue, ScalarsReadBackExactly) {
  const ScalarCase cases[] = {
      {"null", JsonValue()},
      {"true", JsonValue(true)},
      {"false", JsonValue(false)},
      {"0", JsonValue::unsigned_number(0)},
      {"72057594037927935", JsonValue::unsigned_number((std::uint64_t{1} << 56) - 1)},
      {"72057594037927936", JsonValue::unsigned_number(std::uint64_t{1} << 56)},
      {"18446744073709551615", JsonValue::unsigned_number(std::numeric_limits<std::uint64_t>::max())},
      {"-1", JsonValue::signed_number(-1)},
      {"-72057594037927935", JsonValue::signed_number(-((std::int64_t{1} << 56) - 1))},
      {"-72057594037927936", JsonValue::signed_number(-(std::int64_t{1} << 56))},
      {"-9223372036854775808", JsonValue::signed_number(std::numeric_limits<std::int64_t>::min())},
      {"-0", JsonValue::float_number(-0.0)},
      {"1e0", JsonValue::float_number(1.0)},
      {"0.1", JsonValue::float_number(0.1)},
      {"5e-324", JsonValue::float_number(5e-324)},
      {"-1.7976931348623157e308", JsonValue::float_number(-1.7976931348623157e308)},
  };
  for (const auto& c : cases) {
    const std::string expected = compact(c.expected);
    const ParsedJson value = parsed(c.text);
    EXPECT_EQ(value.view().kind(), c.expected.kind()) << c.text;
    EXPECT_EQ(compact(value.view()), expected) << c.text;
    // The same inside an array and as an object member.
    const ParsedJson array = parsed("[" + c.text + "," + c.text + "]");
    ASSERT_EQ(array.view().element_count(), 2u) << c.text;
    EXPECT_EQ(compact(element(array, 1)), expected) << c.text;
    const ParsedJson object = parsed(R"({"a":[],"b":)" + c.text + "}");
    ASSERT_TRUE(object.view().has_member("b")) << c.text;
    EXPECT_EQ(compact(object.view().member("b")), expected) << c.text;
  }
}

TEST(ParsedValue, StringsOfEveryPackedLength) {
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 1000}) {
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    const ParsedJson value = parsed("[\"" + text + "\",1]");
    EXPECT_EQ(element(value, 0).string(), text) << length;
    EXPECT_EQ(element(value, 1).unsigned_integer(), 1u) << length;  // the next value is found after the bytes
  }
  // Escapes are decoded, including a NUL inside the text.
  EXPECT_EQ(parsed(R"("a\u0000b\n\u00e9")").view().string(), std::string_view("a\0b\n\xc3\xa9", 6));
}

TEST(ParsedValue, MemberTakesTheLaterOfEqualNames) {
  const ParsedJson object = parsed(R"({"a":1,"b":{"c":[true]},"a":2,"":3,"n":null})");
  const JsonView view = object;
  EXPECT_EQ(view.member("a").unsigned_integer(), 2u);
  EXPECT_EQ(view.member("").unsigned_integer(), 3u);
  // Absent and null read alike; has_member tells them apart.
  EXPECT_TRUE(view.member("missing").is_null());
  EXPECT_FALSE(view.has_member("missing"));
  EXPECT_TRUE(view.has_member("n"));
  EXPECT_EQ(element(view.member("b").member("c"), 0).boolean(), true);
  EXPECT_FALSE(view.member("b").member("c").has_member("x"));  // not an object
  EXPECT_EQ(view.member_count(), 4u);
  const std::vector<JsonMember> members = view.members();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].name, "");
  EXPECT_EQ(members[1].name, "a");
  EXPECT_EQ(members[1].value.unsigned_integer(), 2u);
}

TEST(ParsedValue, AnOwnedCopyIsBuiltOnWithoutTouchingTheText) {
  const ParsedJson original = parsed(R"({"z":"last","a":"first","a":"second","m":[1,2]})");
  JsonValue object(original.view());
  object.set("new", JsonValue("value"));
  EXPECT_EQ(compact(object), R"({"a":"second","m":[1,2],"new":"value","z":"last"})");
  object.erase("z");
  EXPECT_EQ(compact(object), R"({"a":"second","m":[1,2],"new":"value"})");
  EXPECT_EQ(compact(original.view()), R"({"a":"second","m":[1,2],"z":"last"})");

  JsonValue array(parsed(R"([{"k":"v"},"s",3])").view());
  array.push_back(JsonValue("added"));
  EXPECT_EQ(compact(array), R"([{"k":"v"},"s",3,"added"])");

  // Copies of a parsed text share it; an owned copy of a view is built whole
  // and outlives the parsed text.
  ParsedJson late = original;
  EXPECT_EQ(late.view().member("z").string(), "last");
  JsonValue whole;
  {
    const ParsedJson text = parsed(R"({"k":[1,"two",{"3":3.5}]})");
    whole = JsonValue(text.view().member("k"));
  }
  EXPECT_EQ(compact(whole), R"([1,"two",{"3":3.5}])");
}

TEST(ParsedValue, TheWrongKindGivesNothing) {
  const ParsedJson array = parsed("[5]");
  const JsonView number = element(array, 0);
  EXPECT_EQ(number.unsigned_integer(), 5u);
  EXPECT_FALSE(number.string().has_value());
  EXPECT_FALSE(number.boolean().has_value());
  EXPECT_FALSE(number.negative_integer().has_value());
  EXPECT_FALSE(number.float_number().has_value());
  EXPECT_TRUE(number.elements().empty());
  EXPECT_TRUE(number.members().empty());
  EXPECT_EQ(number.element_count(), 0u);
  EXPECT_TRUE(number.member("a").is_null());
  // A null view, and the value of a text that was never parsed, are null.
  EXPECT_TRUE(JsonView().is_null());
  EXPECT_TRUE(ParsedJson().view().is_null());
}

TEST(ParsedValue, ReadFromSeveralThreads) {
  const ParsedJson object = parsed(R"({"a":"x","b":[1,2,3],"c":{"d":"e"}})");
  std::vector<int> good(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const JsonView view = object;
        if (view.member("a").string() != "x" || view.member("b").element_count() != 3 ||
            view.member("c").member("d").string() != "e") {
          return;
        }
      }
      good[t] = 1;
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int g : good) EXPECT_EQ(g, 1);
}

TEST(ParsedDocument, GrowsPastItsFirstCapacityAndReadsBack) {
  detail::Document document(1);
  const std::size_t array = document.open(detail::Tag::Array);
  for (std::uint64_t i = 0; i < 300; ++i) {
    document.push_string(std::string(i % 20, 'q'));
    document.push_unsigned(i << 50);
    document.push_float(static_cast<double>(i) / 3);
  }
  document.close(array);
  std::size_t item = array + 1;
  for (std::uint64_t i = 0; i < 300; ++i) {
    ASSERT_EQ(document.text(item), std::string(i % 20, 'q'));
    item = document.after(item);
    ASSERT_EQ(document.unsigned_value(item), i << 50);
    item = document.after(item);
    ASSERT_EQ(document.float_value(item), static_cast<double>(i) / 3);
    item = document.after(item);
  }
  EXPECT_EQ(item, document.end_of(array));
  EXPECT_EQ(item, document.size());
}

}  // namespace
}  // namespace vesk_crypto::json
