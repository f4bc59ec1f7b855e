/*
 * Tests LineReader over a real pipe. A writer thread feeds the input and then closes its end, and
 * the reader returns lines until it reports any other status. A three-byte reader buffer forces
 * lines to cross refills. Other tests cover the length limit, the end conditions, a failing
 * descriptor, and the wiping of returned lines from the internal buffer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bin/desktop/loop/line_reader.h"

namespace vesk_crypto::host {
namespace {

// Feeds `input` through a pipe and reads lines with `limit` until the reader
// reports anything but a line. A tiny reader buffer makes lines span refills.
std::vector<std::string> read_lines(const std::string& input, std::size_t limit, LineStatus& last) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Writing from a separate thread lets the reader drain the pipe while the input is written.
  // Closing the write end is what makes the reader see end of input.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t wrote = ::write(fds[1], input.data() + done, input.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(fds[1]);
  });
  // With only 3 bytes per refill, "ab\n" already needs a second read, which exercises joining
  // across refills.
  LineReader reader(fds[0], 3);
  std::vector<std::string> lines;
  SecretBytes line;
  while ((last = reader.read_line(line, limit)) == LineStatus::Line) lines.emplace_back(text_of(line));
  ::close(fds[0]);
  writer.join();
  return lines;
}

TEST(LineReader, LinesLimitsAndEndConditions) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t limit;
    std::vector<std::string> lines;
    LineStatus last;
  };
  // The limit counts the newline. "1234567\n" is 8 bytes and passes, while "12345678\n" is 9 and
  // gives TooLong with no line. A line that exceeds the limit before any newline gives TooLong,
  // not Unterminated. A carriage return is kept as data.
  const Case cases[] = {
      {"empty input", "", 8, {}, LineStatus::EndOfInput},
      {"lines with their newlines", "ab\n\ncd\r\n", 8, {"ab\n", "\n", "cd\r\n"}, LineStatus::EndOfInput},
      {"last line without newline", "ab\ncd", 8, {"ab\n"}, LineStatus::Unterminated},
      {"a line of exactly the limit", "1234567\nx\n", 8, {"1234567\n", "x\n"}, LineStatus::EndOfInput},
      {"one byte over the limit", "12345678\nx\n", 8, {}, LineStatus::TooLong},
      {"over the limit after a good line", "a\n123456789", 8, {"a\n"}, LineStatus::TooLong},
  };
  for (const auto& c : cases) {
    LineStatus last = LineStatus::Line;
    EXPECT_EQ(read_lines(c.input, c.limit, last), c.lines) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST(LineReader, AFailedReadEndsReading) {
  // Descriptor -1 makes the first read fail, and the reader reports ReadFailed.
  LineReader reader(-1);
  SecretBytes line;
  EXPECT_EQ(reader.read_line(line, 8), LineStatus::ReadFailed);
}

// Request lines carry storage keys: once a line is returned, its bytes are
// gone from the reader's buffer, which keeps only what was not returned yet.
TEST(LineReader, ReturnedLinesAreWipedFromTheBuffer) {
  const std::string first = "{\"storage_key\":\"first-secret\"}\n";
  const std::string second = "{\"storage_key\":\"second-secret\"}\n";
  const std::string third = "{\"storage_key\":\"third-secret\"}\n";
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string input = first + second + third;
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  // A 4096-byte buffer takes all three lines in one read, so wiping must clear the front of a
  // buffer that still holds later lines.
  LineReader reader(fds[0], 4096);  // one read takes all three lines
  SecretBytes line;
  const auto buffer_holds = [&](std::string_view text) {
    const ByteView buffer = reader.buffer_for_testing();
    const std::string_view held(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    return held.find(text) != std::string_view::npos;
  };

  ASSERT_EQ(reader.read_line(line, 1024), LineStatus::Line);
  // The first line's bytes are gone, yet the second line, not yet returned, must still be there.
  EXPECT_FALSE(buffer_holds("first-secret"));
  EXPECT_TRUE(buffer_holds("second-secret"));
  ASSERT_EQ(reader.read_line(line, 1024), LineStatus::Line);
  ASSERT_EQ(reader.read_line(line, 1024), LineStatus::Line);
  EXPECT_EQ(text_of(line), third);
  // After the last line is returned, none of the three secrets may remain in the buffer, even
  // though the third is still in `line`.
  for (const char* secret : {"first-secret", "second-secret", "third-secret"}) EXPECT_FALSE(buffer_holds(secret));
  ::close(fds[0]);
}

}  // namespace
}  // namespace vesk_crypto::host
