// Event lines: base keys, merged fields and the JSON text.
#include "core/event_json.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace vesk_dictation {
namespace {

// The encoder must give a value that holds exactly one newline, as its last character; only then
// is the text parsed as JSON.
nlohmann::json parse_line(const std::optional<std::string>& line) {
  EXPECT_TRUE(line.has_value());
  EXPECT_EQ(line->back(), '\n');
  EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line";
  return nlohmann::json::parse(*line);
}

TEST(EventJson, CarriesTheFourBaseKeysInCompactForm) {
  // The event gives type, text and elapsed milliseconds, and maxSeconds is added as 120; the text
  // is compact, with no spaces and the keys in this order.
  const auto line = encode_event({"preparing", "", 1234}, {});
  EXPECT_EQ(line, "{\"type\":\"preparing\",\"text\":\"\",\"maxSeconds\":120,\"elapsedMillis\":1234}\n");
  const auto event = parse_line(line);
  EXPECT_EQ(event, (nlohmann::json{{"type", "preparing"}, {"text", ""}, {"maxSeconds", 120}, {"elapsedMillis", 1234}}));
}

TEST(EventJson, MergesFieldsAndAFieldReplacesABaseKey) {
  // Fields are merged after the base keys, so a field named "type" replaces the event's own type;
  // a negative elapsed time is written as it is.
  const auto event = parse_line(encode_event({"level", "so far", -5}, {{"level", 0.25}, {"type", std::string("x")}}));
  EXPECT_EQ(event, (nlohmann::json{{"type", "x"}, {"text", "so far"}, {"maxSeconds", 120}, {"elapsedMillis", -5},
                                   {"level", 0.25}}));
}

TEST(EventJson, NumbersReadBackExactly) {
  // These include a value needing all 17 significant digits and a very small one; each must read
  // back bit for bit, so the number text has to round-trip exactly.
  for (double level : {0.0, 1.0, 0.5, 0.48382900624726533, 1e-9}) {
    const auto event = parse_line(encode_event({"level", "", 0}, {{"level", level}}));
    EXPECT_EQ(event.at("level").get<double>(), level);
  }
}

TEST(EventJson, EscapesTextAndKeepsUnicodeAsItIs) {
  const std::string text = "quote \" backslash \\ newline \n tab \t bell \x07 apostrophe \u2019 arrow \u2192";
  const auto line = encode_event({"transcript", text, 0}, {});
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("\\u0007"), std::string::npos);
  EXPECT_NE(line->find("\u2019"), std::string::npos) << "non-ASCII text is written as UTF-8, not escaped";
  EXPECT_EQ(parse_line(line).at("text").get<std::string>(), text);
}

TEST(EventJson, AnEventThatCannotBeSerialisedGivesNoLine) {
  // None of these byte sequences is valid UTF-8; in the text or in a field, each makes the encoder
  // give no line.
  const char* invalid_texts[] = {"\xff", "abc\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  for (const char* text : invalid_texts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_FALSE(encode_event({"transcript", text, 0}, {}));
    EXPECT_FALSE(encode_event({"error", "", 0}, {{"message", std::string(text)}}));
  }
  // NaN and infinity have no JSON number form, so a level holding either gives no line.
  EXPECT_FALSE(encode_event({"level", "", 0}, {{"level", std::numeric_limits<double>::quiet_NaN()}}));
  EXPECT_FALSE(encode_event({"level", "", 0}, {{"level", std::numeric_limits<double>::infinity()}}));
}

}  // namespace
}  // namespace vesk_dictation
