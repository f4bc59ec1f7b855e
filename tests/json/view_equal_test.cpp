// equal_values on parsed texts (compared on their tapes), and the elements
// of an array, walked on a parsed text without building it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result.h"
#include "json/parsed.h"
#include "json/view.h"

namespace vesk_crypto::json {
namespace {

ParsedJson parsed(const std::string& text) {
  Result<ParsedJson> value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : ParsedJson();
}

TEST(JsonEqual, KindsNumbersAndMembersThatCount) {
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
    const ParsedJson a = parsed(c.a);
    const ParsedJson b = parsed(c.b);
    EXPECT_EQ(equal_values(a, b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equal_values(b, a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(JsonEqual, ComparesValuesInsideOtherTexts) {
  const ParsedJson outer = parsed(R"({"x":[1,{"k":"v"}],"y":{"k":"v"}})");
  const ParsedJson other = parsed(R"([{"k":"v"}])");
  auto second_of_x = outer.view().member("x").elements().begin();
  ++second_of_x;
  EXPECT_TRUE(equal_values(*second_of_x, *other.view().elements().begin()));
  EXPECT_TRUE(equal_values(outer.view().member("y"), *other.view().elements().begin()));
  EXPECT_FALSE(equal_values(outer.view().member("x"), other));
}

TEST(JsonElements, VisitedInOrder) {
  const ParsedJson list = parsed(R"([1,"two",[3],{"four":4},5])");
  std::vector<JsonKind> seen;
  for (const JsonView element : list.view().elements()) seen.push_back(element.kind());
  EXPECT_EQ(seen, (std::vector<JsonKind>{JsonKind::Unsigned, JsonKind::String, JsonKind::Array,
                                         JsonKind::Object, JsonKind::Unsigned}));
  EXPECT_EQ(list.view().element_count(), 5u);
  // Not an array, or an empty one: nothing is visited.
  for (const char* text : {"[]", "{}", "0", "\"[1]\""}) {
    EXPECT_TRUE(parsed(text).view().elements().empty()) << text;
    EXPECT_EQ(parsed(text).view().element_count(), 0u) << text;
  }
}

}  // namespace
}  // namespace vesk_crypto::json
