// Failure trace in test output: describe_failure_trace renders the refusals
// recorded on this thread (base/failure_trace.h) for a failure message, and
// FailureTraceListener, registered in every test program, clears the trace when
// a test starts and prints it under each failed expectation, so a wrong error
// code names the check that refused.
//
// VESK_TRACE_SCOPE(message) starts a fresh trace for one case of a table
// (with the message as a gtest scoped trace), so the printed first refusal
// belongs to that case rather than to an earlier one.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/failure_trace.h"

namespace vesk_test {

// The first refusal and the latest ones, one per line, or a line saying that
// none was recorded; then the refusal sites that programs this test ran as
// children reported (note_program_refusal), if any.
std::string describe_failure_trace();

// Notes one refusal site that a child program reported for one of its
// replies; kept until the next test starts.
void note_program_refusal(std::string site);

class FailureTraceListener : public ::testing::EmptyTestEventListener {
 public:
  explicit FailureTraceListener(std::ostream& out);

  void OnTestStart(const ::testing::TestInfo& test) override;
  void OnTestPartResult(const ::testing::TestPartResult& result) override;

 private:
  std::ostream& out_;
  // The trace last printed in this test, so an unchanged trace is not repeated
  // under every failed expectation.
  std::string printed_;
};

// Clears the trace; see VESK_TRACE_SCOPE.
struct FreshFailureTrace {
  FreshFailureTrace() { vesk_crypto::clear_failure_trace(); }
};

}  // namespace vesk_test

#define VESK_TRACE_SCOPE(message)          \
  SCOPED_TRACE(message);                   \
  ::vesk_test::FreshFailureTrace VESK_TRACE_SCOPE_NAME(vesk_fresh_trace_, __LINE__)
#define VESK_TRACE_SCOPE_NAME(prefix, line) VESK_TRACE_SCOPE_NAME_INNER(prefix, line)
#define VESK_TRACE_SCOPE_NAME_INNER(prefix, line) prefix##line
