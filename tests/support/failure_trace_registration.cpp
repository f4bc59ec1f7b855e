// Registers FailureTraceListener in the test program this file is linked into,
// before gtest's main runs the tests.
#include <iostream>

#include <gtest/gtest.h>

#include "support/failure_trace_listener.h"

namespace {

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new vesk_test::FailureTraceListener(std::cout));
  return true;
}();

}  // namespace
