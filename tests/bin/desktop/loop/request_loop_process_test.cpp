// Runs the built vesk-desktop-crypto as the front end does: a child process
// with pipes, checking its reply lines, its exit status and that it writes
// nothing to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bin/desktop/loop/request_loop.h"
#include "bin/desktop/child_process.h"

namespace vesk_crypto::host {
namespace {

using namespace std::chrono_literals;

const std::string kBinary = VESK_DESKTOP_CRYPTO_BINARY;
const std::string kInvalidReply = "{\"error\":\"The encrypted data is invalid or could not be authenticated.\"}\n";

std::string replies(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += kInvalidReply;
  return text;
}

// A request with a valid envelope naming no method of the protocol: answered
// with code 0 after the envelope passed.
std::string valid_request() {
  return R"({"installation":"00000000-0000-4000-8000-000000000001","account":"00000000-0000-4000-8000-000000000002",)"
         R"("id":"00000000-0000-4000-8000-000000000003","storage_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
         R"("method":"unknownMethod"})";
}

// A JSON line of exactly `length` bytes, newline included.
std::string line_of_length(std::size_t length) {
  const std::string head = "{\"pad\":\"";
  const std::string tail = "\"}\n";
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct LoopCase {
  const char* name;
  std::string input;
  std::string expected_output;
};

TEST(RequestLoopProcess, RepliesAndEndConditions) {
  const std::string root = std::filesystem::temp_directory_path().string();
  const LoopCase cases[] = {
      {"empty input", "", ""},
      {"an empty object", "{}\n", replies(1)},
      {"an empty line, then the loop goes on", "\n{}\n", replies(2)},
      {"a carriage return before the newline", "{}\r\n", replies(1)},
      {"two values on one line", "{} {}\n", replies(1)},
      {"a valid envelope", valid_request() + "\n", replies(1)},
      {"a final line without its newline", "{}\n{}", replies(1)},
      {"127 nested arrays", nested_arrays(127) + "\n{}\n", replies(2)},
      {"128 nested arrays", nested_arrays(128) + "\n{}\n", replies(2)},
      {"malformed lines", "nul\n[1,]\n\"\xff\"\n{\"a\":1}}\n", replies(4)},
      {"a line of exactly the limit", line_of_length(kMaxRequestLine) + "{}\n", replies(2)},
      // One byte over: no reply, and the line after it is never read.
      {"a line one byte over the limit", line_of_length(kMaxRequestLine + 1) + "{}\n", ""},
  };
  for (const auto& c : cases) {
    const vesk_test::ChildOutcome outcome = vesk_test::run_child(kBinary, {root}, c.input);
    EXPECT_TRUE(outcome.exited) << c.name;
    EXPECT_EQ(outcome.exit_status, 0) << c.name;
    EXPECT_EQ(outcome.output, c.expected_output) << c.name;
    EXPECT_EQ(outcome.errors, "") << c.name;
  }
}

TEST(RequestLoopProcess, NoArgumentExitsAtOnce) {
  const vesk_test::ChildOutcome outcome = vesk_test::run_child(kBinary, {}, "{}\n{}\n");
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, "");
}

TEST(RequestLoopProcess, ClosedOutputEndsTheLoopQuietly) {
  // The first reply meets a closed pipe: the process must end with status 0,
  // not die of SIGPIPE.
  const vesk_test::ChildOutcome outcome =
      vesk_test::run_child(kBinary, {std::filesystem::temp_directory_path().string()}, "{}\n{}\n", true);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.errors, "");
}

TEST(RequestLoopProcess, EachReplyIsFlushedBeforeTheNextLineIsRead) {
  vesk_test::ChildProcess child(kBinary, {std::filesystem::temp_directory_path().string()});
  for (const std::string& request : {std::string("{}"), valid_request(), std::string("[]")}) {
    ASSERT_TRUE(child.write_input(request + "\n"));
    // The input stays open: the reply must arrive without it being closed.
    EXPECT_EQ(child.read_output_line(20s), std::optional<std::string>(kInvalidReply)) << request;
  }
  child.close_input();
  const vesk_test::ChildOutcome outcome = child.finish();
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, "");
}

}  // namespace
}  // namespace vesk_crypto::host
