// equal_values on parsed texts (compared on their tapes) and on built values,
// and the elements of an array, walked on a parsed text without building it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace vesk_crypto::json {
namespace {

// Parses the text; on failure it records a non-fatal test failure naming the text and returns a
// null value, so the calling test goes on with its other checks.
JsonValue parsed(const std::string& text) {
  Result<JsonValue> value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : JsonValue();
}

// The same content as ordinary owned containers, built through the accessors.
JsonValue owned(JsonView value) {
  // Rebuilds the content recursively through the view's accessors, so the result is made of owned
  // containers and not of a parsed tape. Arrays are filled in the order elements() gives them.
  switch (value.kind()) {
    case JsonKind::Null:
      return JsonValue();
    case JsonKind::Boolean:
      return JsonValue(*value.boolean());
    case JsonKind::Unsigned:
      return JsonValue::unsigned_number(*value.unsigned_integer());
    case JsonKind::Negative:
      return JsonValue::signed_number(*value.negative_integer());
    case JsonKind::Float:
      return JsonValue::float_number(*value.float_number());
    case JsonKind::String:
      return JsonValue(std::string(*value.string()));
    case JsonKind::Array: {
      JsonValue::Array items;
      for (const JsonView item : value.elements()) items.push_back(owned(item));
      return JsonValue(std::move(items));
    }
    case JsonKind::Object: {
      JsonValue::Object members;
      for (const JsonMember& member : value.members()) members.emplace(std::string(member.name), owned(member.value));
      return JsonValue(std::move(members));
    }
  }
  // Reached only if kind() gives a value outside the listed kinds; a null value is returned then.
  return JsonValue();
}

TEST(JsonEqual, ParsedAndBuiltValuesCompareAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The pairs probe the kind as well as the value, member order (ignored for objects, kept for
  // arrays), duplicate names and an empty name. The second pair differs from the first by one, so
  // the low part of a two-word number is compared too.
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
  // Each pair is checked in both orders and with either side rebuilt, so equal_values must agree
  // for tape against tape, built against tape and built against built.
  for (const Case& c : cases) {
    const JsonValue a = parsed(c.a);
    const JsonValue b = parsed(c.b);
    EXPECT_EQ(equal_values(a, b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equal_values(b, a), c.equal) << c.b << " vs " << c.a;
    EXPECT_EQ(equal_values(owned(a), b), c.equal) << "built " << c.a << " vs parsed " << c.b;
    EXPECT_EQ(equal_values(owned(a), owned(b)), c.equal) << "built " << c.a << " vs built " << c.b;
  }
}

// Views taken from different documents are compared by content, even though equal objects sit at
// different places in their tapes.
TEST(JsonEqual, ComparesValuesInsideOtherTexts) {
  const JsonValue outer = parsed(R"({"x":[1,{"k":"v"}],"y":{"k":"v"}})");
  const JsonValue other = parsed(R"([{"k":"v"}])");
  // elements() on member "x" starts at its first element; one step reaches {"k":"v"}.
  auto second_of_x = outer.view().member("x").elements().begin();
  ++second_of_x;
  EXPECT_TRUE(equal_values(*second_of_x, *other.view().elements().begin()));
  EXPECT_TRUE(equal_values(outer.view().member("y"), *other.view().elements().begin()));
  // "x" holds two elements and the other text holds one, so the arrays differ.
  EXPECT_FALSE(equal_values(outer.view().member("x"), other));
}

// The nested [3] and {"four":4} each count as one element, so the walk must step over their
// contents.
TEST(JsonElements, VisitedInOrderOnParsedAndBuiltArrays) {
  for (const JsonValue& list : {parsed(R"([1,"two",[3],{"four":4},5])"), owned(parsed(R"([1,"two",[3],{"four":4},5])"))}) {
    std::vector<JsonKind> seen;
    for (const JsonView element : list.view().elements()) seen.push_back(element.kind());
    EXPECT_EQ(seen, (std::vector<JsonKind>{JsonKind::Unsigned, JsonKind::String, JsonKind::Array,
                                           JsonKind::Object, JsonKind::Unsigned}));
    EXPECT_EQ(list.view().element_count(), 5u);
  }
  // Not an array, or an empty one: nothing is visited.
  for (const char* text : {"[]", "{}", "0", "\"[1]\""}) {
    EXPECT_TRUE(parsed(text).view().elements().empty()) << text;
    EXPECT_EQ(parsed(text).view().element_count(), 0u) << text;
  }
}

}  // namespace
}  // namespace vesk_crypto::json
