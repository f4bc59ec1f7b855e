// The standard-input rule: one line, and only exactly "stop" stops.
#include "core/input_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk_dictation {
namespace {

struct Reading {
  platform::InputLine line;
  std::size_t consumed = 0;
};

Reading read_from(const std::string& input) {
  Reading reading;
  reading.line = read_first_line([&](char& byte) {
    if (reading.consumed >= input.size()) return 0;
    byte = input[reading.consumed++];
    return 1;
  });
  return reading;
}

TEST(InputLine, OnlyExactlyStopStops) {
  struct Case {
    std::string input;
    bool stops;
  };
  const Case cases[] = {
      {"stop\n", true},
      {"stop\r\n", true},
      {"stop", true},  // a last line without a line end counts as a line
      {"", false},     // end of input before any line
      {"\n", false},   // an empty line
      {"\r\n", false},
      {"Stop\n", false},
      {"STOP\n", false},
      {" stop\n", false},
      {"stop \n", false},
      {"stop\r", false},  // a lone carriage return is part of the line
      {"stopstop\n", false},
      {"stop\n\nstop\n", true},
      {"sto\n", false},
      {std::string(100000, 'x') + "stop\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input.substr(0, 20)));
    EXPECT_EQ(is_stop_command(read_from(c.input).line), c.stops);
  }
}

TEST(InputLine, ReadsOneLineAndNothingAfterIt) {
  const auto reading = read_from("stop\nmore input\n");
  EXPECT_EQ(reading.consumed, 5u);
  EXPECT_EQ(reading.line.text, "stop");
}

TEST(InputLine, KeepsOnlyTheFirstBytesOfALongLine) {
  const auto reading = read_from(std::string(1 << 20, 'a') + "\n");
  EXPECT_EQ(reading.consumed, (1u << 20) + 1);
  EXPECT_EQ(reading.line.text.size(), kKeptLineBytes);
  EXPECT_TRUE(reading.line.truncated);
  EXPECT_FALSE(reading.line.ended_without_line);
}

TEST(InputLine, AReadErrorCountsAsTheEndOfInput) {
  const auto line = read_first_line([](char&) { return -1; });
  EXPECT_TRUE(line.ended_without_line);
  EXPECT_FALSE(is_stop_command(line));
}

}  // namespace
}  // namespace vesk_dictation
