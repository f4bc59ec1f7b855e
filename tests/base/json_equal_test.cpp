// equal_values on parsed texts (compared on their tapes) and on built values,
// and for_each_element, which walks a parsed array without building it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace vesk_crypto::json {
namespace {

JsonValue parsed(const std::string& text) {
  Result<JsonValue> value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : JsonValue();
}

// The same content as ordinary owned containers, built through the accessors.
JsonValue owned(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      return JsonValue();
    case JsonValue::Kind::Boolean:
      return JsonValue(value.as_bool());
    case JsonValue::Kind::Unsigned:
      return JsonValue::unsigned_number(value.as_unsigned());
    case JsonValue::Kind::Negative:
      return JsonValue::signed_number(value.as_negative());
    case JsonValue::Kind::Float:
      return JsonValue::float_number(value.as_float());
    case JsonValue::Kind::String:
      return JsonValue(value.as_string());
    case JsonValue::Kind::Array: {
      JsonValue::Array items;
      for (const JsonValue& item : value.as_array()) items.push_back(owned(item));
      return JsonValue(std::move(items));
    }
    case JsonValue::Kind::Object: {
      JsonValue::Object members;
      for (const auto& [name, member] : value.as_object()) members.emplace(name, owned(member));
      return JsonValue(std::move(members));
    }
  }
  return JsonValue();
}

TEST(JsonEqual, ParsedAndBuiltValuesCompareAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"72057594037927937", "72057594037927937", true},  // 2^56 + 1: the two-word form on the tape
      {"72057594037927937", "72057594037927936", false},
      {"-72057594037927937", "-72057594037927937", true},
      {"0.1", "0.1", true},
      {"-0.0", "0.0", true},  // equal as doubles
      {"-0", "0", false},     // a float and an unsigned
      {"true", "false", false},
      {R"({"a":1,"a":2})", R"({"a":2})", true},  // the later of equal names counts
      {R"({"a":1,"a":2})", R"({"a":1})", false},
      {R"({"a":1,"b":2,"a":3})", R"({"b":2,"a":3})", true},
      {R"({"b":{"y":[1,{"z":null}],"x":"s"},"a":[]})", R"({"a":[],"b":{"x":"s","y":[1,{"z":null}]}})", true},
      {R"({"b":{"y":[1,{"z":null}],"x":"s"},"a":[]})", R"({"a":[],"b":{"x":"s","y":[1,{"z":0}]}})", false},
      {"[[],[]]", "[[],[],[]]", false},
      {"[[1],[]]", "[[],[1]]", false},
      {"{}", "[]", false},
      {R"({"":0})", "{}", false},
  };
  for (const Case& c : cases) {
    const JsonValue a = parsed(c.a);
    const JsonValue b = parsed(c.b);
    EXPECT_EQ(equal_values(a, b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equal_values(b, a), c.equal) << c.b << " vs " << c.a;
    EXPECT_EQ(equal_values(owned(a), b), c.equal) << "built " << c.a << " vs parsed " << c.b;
    EXPECT_EQ(equal_values(owned(a), owned(b)), c.equal) << "built " << c.a << " vs built " << c.b;
  }
}

TEST(JsonEqual, ComparesValuesInsideOtherTexts) {
  const JsonValue outer = parsed(R"({"x":[1,{"k":"v"}],"y":{"k":"v"}})");
  const JsonValue other = parsed(R"([{"k":"v"}])");
  EXPECT_TRUE(equal_values(outer.as_object().at("x").as_array()[1], other.as_array()[0]));
  EXPECT_TRUE(equal_values(*outer.find("y"), other.as_array()[0]));
  EXPECT_FALSE(equal_values(*outer.find("x"), other));
}

TEST(JsonForEachElement, VisitsInOrderAndStopsAtTheFirstFailure) {
  for (const JsonValue& list : {parsed(R"([1,"two",[3],{"four":4},5])"), owned(parsed(R"([1,"two",[3],{"four":4},5])"))}) {
    std::vector<JsonValue::Kind> seen;
    const Status walked = list.for_each_element([&](const JsonValue& element) -> Status {
      seen.push_back(element.kind());
      if (element.is_object()) return CryptoError::Unverified;
      return ok_status();
    });
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error(), CryptoError::Unverified);
    EXPECT_EQ(seen, (std::vector<JsonValue::Kind>{JsonValue::Kind::Unsigned, JsonValue::Kind::String,
                                                  JsonValue::Kind::Array, JsonValue::Kind::Object}));
  }
  // Not an array, or an empty one: nothing is visited.
  for (const char* text : {"[]", "{}", "0", "\"[1]\""}) {
    bool visited = false;
    EXPECT_TRUE(parsed(text).for_each_element([&](const JsonValue&) -> Status {
      visited = true;
      return ok_status();
    }).ok());
    EXPECT_FALSE(visited) << text;
  }
}

}  // namespace
}  // namespace vesk_crypto::json
