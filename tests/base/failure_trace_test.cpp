#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/bytes.h"
#include "base/failure_trace.h"
#include "base/result.h"
#include "base/seal.h"
#include "base/secret.h"
#include "support/failure_trace_listener.h"
#include "support/outcome.h"

namespace vesk_crypto {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The refusal every test below forces; its line is the one the trace must name.
constexpr unsigned kRefusalLine = __LINE__ + 1;
Status refuse(CryptoError error) { return error; }

Result<int> refuse_with_value() {
  VESK_TRY(refuse(CryptoError::Unverified));
  return 1;
}

Result<int> assign_from_refusal() {
  VESK_ASSIGN_OR_RETURN(int value, refuse_with_value());
  return value + 1;
}

Status try_then_pass_on() {
  VESK_TRY(assign_from_refusal());
  return ok_status();
}

class FailureTrace : public ::testing::Test {
 protected:
  void SetUp() override { clear_failure_trace(); }
};

TEST_F(FailureTrace, RefusalRecordsItsFileLineFunctionAndCode) {
  const Status status = refuse(CryptoError::Unavailable);
  EXPECT_EQ(vesk_test::outcome(status), "Unavailable");

  const auto first = first_failure();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(vesk_test::error_name(first->error), "Unavailable");
  EXPECT_TRUE(ends_with(first->file, "failure_trace_test.cpp")) << first->file;
  EXPECT_EQ(first->line, kRefusalLine);
  EXPECT_STREQ(first->function, "refuse");
  EXPECT_EQ(failure_count(), 1u);
}

// Passing a failure on through the macros keeps the code and adds no entry, so
// the trace still names the check that refused, not the frames above it.
TEST_F(FailureTrace, PropagationKeepsTheOriginAndRecordsNothing) {
  EXPECT_EQ(vesk_test::outcome(refuse_with_value()), "Unverified");
  EXPECT_EQ(vesk_test::outcome(assign_from_refusal()), "Unverified");
  EXPECT_EQ(vesk_test::outcome(try_then_pass_on()), "Unverified");

  EXPECT_EQ(failure_count(), 3u);  // one refusal per call, none for the passing on
  for (const auto& site : recent_failures()) {
    EXPECT_EQ(site.line, kRefusalLine);
    EXPECT_STREQ(site.function, "refuse");
  }
}

TEST_F(FailureTrace, FirstStaysFirstLatestAreKeptOldestFirstAndClearForgets) {
  (void)refuse(CryptoError::Invalid);
  (void)refuse(CryptoError::Unverified);
  (void)refuse(CryptoError::Unavailable);

  EXPECT_EQ(vesk_test::error_name(first_failure()->error), "Invalid");
  const auto recent = recent_failures();
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(vesk_test::error_name(recent[0].error), "Invalid");
  EXPECT_EQ(vesk_test::error_name(recent[2].error), "Unavailable");

  clear_failure_trace();
  EXPECT_FALSE(first_failure().has_value());
  EXPECT_TRUE(recent_failures().empty());
  EXPECT_EQ(failure_count(), 0u);
}

// Past its capacity the list of latest refusals drops the oldest; the first
// refusal and the count are kept.
TEST_F(FailureTrace, LatestRefusalsWrapAroundAtCapacity) {
  const unsigned total = static_cast<unsigned>(kRecentFailureCapacity) + 3;
  for (unsigned line = 1; line <= total; ++line) record_failure(CryptoError::Invalid, "wrap.cpp", line, "wrap");

  EXPECT_EQ(first_failure()->line, 1u);
  EXPECT_EQ(failure_count(), total);
  const auto recent = recent_failures();
  ASSERT_EQ(recent.size(), kRecentFailureCapacity);
  for (std::size_t i = 0; i < recent.size(); ++i) {
    EXPECT_EQ(recent[i].line, total - kRecentFailureCapacity + 1 + i) << "entry " << i;
  }
}

// A real check: each refusal of open() names its own line in seal.cpp, so a
// blob that is too short and one that does not authenticate are told apart.
TEST_F(FailureTrace, LibraryRefusalsNameTheirOwnCheck) {
  std::array<std::uint8_t, Key32::kSize> key_bytes{};
  key_bytes.fill(0x11);
  const Key32 key(key_bytes);
  auto blob = seal(key, as_bytes("ad"), as_bytes("plain"));
  ASSERT_EQ(vesk_test::outcome(blob), "ok");
  Bytes tampered = *blob;
  tampered.back() ^= 0x01;

  const Bytes too_short(3, 0);
  unsigned short_line = 0;
  unsigned tampered_line = 0;
  struct Case {
    const char* name;
    const Bytes* sealed;
    unsigned* line;
  } cases[] = {{"too short", &too_short, &short_line}, {"tampered", &tampered, &tampered_line}};
  for (const auto& c : cases) {
    VESK_TRACE_SCOPE(c.name);
    EXPECT_EQ(vesk_test::outcome(open(key, as_bytes("ad"), *c.sealed)), "Invalid");
    const auto first = first_failure();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(ends_with(first->file, "base/seal.cpp")) << first->file;
    EXPECT_STREQ(first->function, "open");
    *c.line = first->line;
  }
  EXPECT_NE(short_line, tampered_line);
}

TEST_F(FailureTrace, EachThreadKeepsItsOwnTrace) {
  (void)refuse(CryptoError::Unverified);
  std::size_t other_before = 99;
  std::size_t other_after = 99;
  std::thread other([&] {
    other_before = failure_count();
    (void)refuse(CryptoError::Invalid);
    other_after = failure_count();
  });
  other.join();
  EXPECT_EQ(other_before, 0u);
  EXPECT_EQ(other_after, 1u);
  EXPECT_EQ(failure_count(), 1u);
  EXPECT_EQ(vesk_test::error_name(first_failure()->error), "Unverified");
}

// What a failed expectation shows: the listener prints the trace with the
// refusal's file and line under the failure, once while it is unchanged, and
// nothing for a passing expectation.
TEST_F(FailureTrace, ListenerPrintsTheTraceUnderAFailedExpectation) {
  std::ostringstream out;
  vesk_test::FailureTraceListener listener(out);
  (void)refuse(CryptoError::Unverified);
  const std::string site = "failure_trace_test.cpp:" + std::to_string(kRefusalLine) + " in refuse()";

  listener.OnTestPartResult(
      ::testing::TestPartResult(::testing::TestPartResult::kSuccess, __FILE__, __LINE__, "passed"));
  EXPECT_EQ(out.str(), "");

  listener.OnTestPartResult(
      ::testing::TestPartResult(::testing::TestPartResult::kNonFatalFailure, __FILE__, __LINE__, "failed"));
  const std::string printed = out.str();
  EXPECT_NE(printed.find("first refusal: Unverified at "), std::string::npos) << printed;
  EXPECT_NE(printed.find(site), std::string::npos) << printed;

  listener.OnTestPartResult(
      ::testing::TestPartResult(::testing::TestPartResult::kFatalFailure, __FILE__, __LINE__, "again"));
  EXPECT_EQ(out.str(), printed);  // unchanged trace, not repeated

  (void)refuse(CryptoError::Invalid);
  listener.OnTestPartResult(
      ::testing::TestPartResult(::testing::TestPartResult::kNonFatalFailure, __FILE__, __LINE__, "later"));
  EXPECT_GT(out.str().size(), printed.size());
}

TEST_F(FailureTrace, DescriptionSaysWhenNothingWasRefused) {
  EXPECT_EQ(vesk_test::describe_failure_trace(), "Failure trace: no refusal recorded on this thread\n");
}

// A refusal that a library reported keeps the library's result code, and the
// description shows it; the reply code is the one the caller chose.
TEST_F(FailureTrace, ALibraryResultCodeTravelsWithTheRefusal) {
  const auto refuse_full_disk = []() -> Status { return DetailedError{CryptoError::Invalid, 13}; };
  EXPECT_EQ(vesk_test::outcome(refuse_full_disk()), "Invalid");
  ASSERT_TRUE(first_failure().has_value());
  EXPECT_EQ(first_failure()->detail, 13);
  EXPECT_NE(vesk_test::describe_failure_trace().find("(library code 13)"), std::string::npos)
      << vesk_test::describe_failure_trace();
  (void)refuse(CryptoError::Invalid);
  EXPECT_EQ(recent_failures().back().detail, 0);
}

}  // namespace
}  // namespace vesk_crypto
