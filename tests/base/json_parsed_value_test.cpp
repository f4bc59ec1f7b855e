// Parsed values read from the compact tape: every accessor gives what an owned
// value of the same content gives, and containers built on demand keep the
// addresses they hand out.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "json/document.h"
#include "json/value.h"

namespace vesk_crypto::json {
namespace {

// Used to compare whole contents; as the expected strings below show, object members come out
// ordered by name.
std::string compact(const JsonValue& value) { return std::string(text_of(compact_json(value))); }

JsonValue parsed(const std::string& text) {
  Result<JsonValue> value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : JsonValue();
}

// The owned value each literal stands for; numbers on both sides of the
// tape's one-word limit (2^56) and doubles with and without low bits.
struct ScalarCase {
  std::string text;
  JsonValue expected;
};

// The kinds must match first, so "-0" (a float) never matches unsigned 0. Floats are compared bit
// for bit, so -0.0 differs from 0.0 and a value that rounds differently fails. Strings and
// containers fall to the default and never match.
bool same_scalar(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Boolean:
      return a.as_bool() == b.as_bool();
    case JsonValue::Kind::Unsigned:
      return a.as_unsigned() == b.as_unsigned();
    case JsonValue::Kind::Negative:
      return a.as_negative() == b.as_negative();
    case JsonValue::Kind::Float:
      return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
    default:
      return false;
  }
}

TEST(ParsedValue, ScalarsReadBackExactly) {
  // 72057594037927935 and 72057594037927936 are 2^56 − 1 and 2^56, one on each side of the limit.
  // The maximum uint64 and minimum int64 test the ends of the range. 5e-324 is the smallest
  // subnormal double, and the last value is the most negative finite one.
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
    const JsonValue value = parsed(c.text);
    EXPECT_TRUE(same_scalar(value, c.expected)) << c.text;
    // The same inside an array and as an object member.
    const JsonValue array = parsed("[" + c.text + "," + c.text + "]");
    ASSERT_EQ(array.element_count(), 2u) << c.text;
    EXPECT_TRUE(same_scalar(array.as_array()[1], c.expected)) << c.text;
    const JsonValue object = parsed(R"({"a":[],"b":)" + c.text + "}");
    ASSERT_NE(object.find("b"), nullptr) << c.text;
    EXPECT_TRUE(same_scalar(*object.find("b"), c.expected)) << c.text;
  }
}

TEST(ParsedValue, StringsOfEveryPackedLength) {
  // Lengths lie on either side of 8 and 16, plus one long string; the next element is read after
  // the string, so a string that ends in the wrong place shows up there.
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 1000}) {
    std::string text(length, 'x');
    // The letters cycle from a to z, so a byte read from the wrong place shows up as a mismatch.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    const JsonValue value = parsed("[\"" + text + "\",1]");
    EXPECT_EQ(value.as_array()[0].as_string(), text) << length;
    EXPECT_EQ(value.as_array()[1].as_unsigned(), 1u) << length;  // the next value is found after the bytes
  }
  // Escapes are decoded, including a NUL inside the text.
  EXPECT_EQ(parsed(R"("a\u0000b\n\u00e9")").as_string(), std::string("a\0b\n\xc3\xa9", 6));
}

TEST(ParsedValue, FindTakesTheLaterOfEqualNames) {
  // Of the two "a" members the later one, 2, is found. The empty name is an ordinary member.
  // as_object then has three members: a, b and "".
  const JsonValue object = parsed(R"({"a":1,"b":{"c":[true]},"a":2,"":3})");
  ASSERT_NE(object.find("a"), nullptr);
  EXPECT_EQ(object.find("a")->as_unsigned(), 2u);
  EXPECT_EQ(object.find("")->as_unsigned(), 3u);
  EXPECT_EQ(object.find("missing"), nullptr);
  EXPECT_EQ(object.find("b")->find("c")->as_array()[0].as_bool(), true);
  EXPECT_EQ(object.find("b")->find("c")->find("x"), nullptr);  // not an object
  EXPECT_EQ(object.as_object().size(), 3u);
  EXPECT_EQ(object.as_object().at("a").as_unsigned(), 2u);
}

// A member pointer from find must stay valid after the whole map is built and after set turns the
// value into an owned object. So both steps must reuse the member already handed out and not build
// a new one.
TEST(ParsedValue, MembersHandedOutKeepTheirAddress) {
  JsonValue object = parsed(R"({"z":"last","a":"first","a":"second","m":[1,2]})");
  const JsonValue* a = object.find("a");
  const std::string* text = &a->as_string();
  // Building the whole map keeps the member already handed out.
  const JsonValue& constant = object;
  EXPECT_EQ(&constant.as_object().at("a"), a);
  EXPECT_EQ(object.find("a"), a);
  // So does turning the value into an owned object.
  object.set("new", JsonValue("value"));
  EXPECT_EQ(object.find("a"), a);
  EXPECT_EQ(&a->as_string(), text);
  EXPECT_EQ(*text, "second");
  // The later "a" survives, and the members print ordered by name.
  EXPECT_EQ(compact(object), R"({"a":"second","m":[1,2],"new":"value","z":"last"})");
}

// The vector built through the const access is the same one the mutable as_array hands back, and
// writing one element leaves the others as they were.
TEST(ParsedValue, ElementsHandedOutKeepTheirAddress) {
  JsonValue array = parsed(R"([{"k":"v"},"s",3])");
  const JsonValue& constant = array;
  const JsonValue* first = &constant.as_array()[0];
  const JsonValue* member = first->find("k");
  EXPECT_EQ(&array.as_array()[0], first);  // the owned vector is the one built before
  EXPECT_EQ(array.as_array()[0].find("k"), member);
  array.as_array()[2] = JsonValue("changed");
  EXPECT_EQ(compact(array), R"([{"k":"v"},"s","changed"])");
}

// Changing the copy, including a container inside it, must leave the original's text unchanged, so
// a copy shares nothing that can be written.
TEST(ParsedValue, CopiesAreIndependent) {
  const JsonValue original = parsed(R"({"list":[1,{"x":null}],"s":"text"})");
  JsonValue copy = original;
  copy.set("s", JsonValue("other"));
  copy.as_object().at("list").push_back(JsonValue(false));
  EXPECT_EQ(compact(original), R"({"list":[1,{"x":null}],"s":"text"})");
  EXPECT_EQ(compact(copy), R"({"list":[1,{"x":null},false],"s":"other"})");
  // A copy taken after containers were built reads the same.
  JsonValue late = original;
  EXPECT_EQ(compact(late), compact(original));
  EXPECT_EQ(late.find("s")->as_string(), "text");
  // Assigning a parsed value over another.
  late = copy;
  EXPECT_EQ(late.find("s")->as_string(), "other");
}

TEST(ParsedValue, TheWrongKindThrowsAsForOwnedValues) {
  // The element is copied out of a temporary array, so it must stand on its own once that array is
  // gone.
  const JsonValue number = parsed("[5]").as_array()[0];
  EXPECT_THROW((void)number.as_string(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_bool(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_negative(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_float(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_array(), std::bad_variant_access);
  EXPECT_THROW((void)number.as_object(), std::bad_variant_access);
  // element_count on a non-array gives 0 instead of throwing.
  EXPECT_EQ(number.element_count(), 0u);
  JsonValue text = parsed(R"("s")");
  EXPECT_THROW(text.push_back(JsonValue()), std::bad_variant_access);
  EXPECT_THROW(text.set("a", JsonValue()), std::bad_variant_access);
  EXPECT_EQ(text.as_string(), "s");  // still the same value
}

// Eight threads each read 200 rounds through const accessors that may build containers on demand.
// A thread that sees wrong content returns and leaves its slot null. So the final checks need
// every thread to have received one and the same member address.
TEST(ParsedValue, ConstAccessFromSeveralThreads) {
  const JsonValue object = parsed(R"({"a":"x","b":[1,2,3],"c":{"d":"e"}})");
  std::vector<const JsonValue*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const JsonValue* a = object.find("a");
        if (a == nullptr || a->as_string() != "x" || object.find("b")->as_array().size() != 3 ||
            object.as_object().at("c").find("d")->as_string() != "e") {
          return;
        }
        seen[t] = a;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const JsonValue* a : seen) EXPECT_EQ(a, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

TEST(ParsedDocument, GrowsPastItsFirstCapacityAndReadsBack) {
  // A capacity of 1 forces the document to grow many times while 900 entries are pushed.
  detail::Document document(1);
  const std::size_t array = document.open(detail::Tag::Array);
  for (std::uint64_t i = 0; i < 300; ++i) {
    document.push_string(std::string(i % 20, 'q'));
    // From i = 64 on, i << 50 is at least 2^56, past the one-word limit; at i = 299 it still fits
    // in 64 bits.
    document.push_unsigned(i << 50);
    document.push_float(static_cast<double>(i) / 3);
  }
  document.close(array);
  // The first element follows the array's own entry; after() steps over one value and its bytes.
  std::size_t item = array + 1;
  for (std::uint64_t i = 0; i < 300; ++i) {
    ASSERT_EQ(document.text(item), std::string(i % 20, 'q'));
    item = document.after(item);
    ASSERT_EQ(document.unsigned_value(item), i << 50);
    item = document.after(item);
    ASSERT_EQ(document.float_value(item), static_cast<double>(i) / 3);
    item = document.after(item);
  }
  // After the last element the walk lands at the array's end, which is the end of the whole
  // document.
  EXPECT_EQ(item, document.end_of(array));
  EXPECT_EQ(item, document.size());
}

}  // namespace
}  // namespace vesk_crypto::json
