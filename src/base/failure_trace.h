// Failure trace: where the refusals of the current thread were made, so that a
// test that sees an unexpected CryptoError can say which check refused.
//
// A refusal is recorded when a CryptoError becomes a failed Result or Status
// (the implicit conversion at `return CryptoError::...;`), with the file, line
// and function of that return statement. Passing an existing failure on
// through VESK_TRY or VESK_ASSIGN_OR_RETURN records nothing, so the origin of a
// failure is not hidden by the frames it passes through.
//
// Recording happens in every build; it costs a few stores on a failure path
// only. The trace is per thread. A refusal that a library reported keeps the
// library's result code as its detail (SQLite's extended result code: a full
// disk, a busy lock and a damaged file are told apart here, while the reply
// code stays the one the operation owes).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "base/error.h"

namespace vesk_crypto {

// One recorded refusal. `file` and `function` point to static strings.
struct FailureSite {
  CryptoError error = CryptoError::Invalid;
  const char* file = "";
  unsigned line = 0;
  const char* function = "";
  int detail = 0;  // a library's result code; 0 when the refusal is our own
};

// How many of the most recent refusals the trace keeps besides the first.
inline constexpr std::size_t kRecentFailureCapacity = 8;

// Forgets every refusal recorded on this thread.
void clear_failure_trace();

// The first refusal recorded on this thread since the last clear, if any.
std::optional<FailureSite> first_failure();

// Up to kRecentFailureCapacity of the latest refusals on this thread since the
// last clear, oldest first (the last element is the newest).
std::vector<FailureSite> recent_failures();

// How many refusals were recorded on this thread since the last clear,
// including those no longer kept in recent_failures().
std::size_t failure_count();

// Records one refusal on this thread. Called by the Result conversion.
void record_failure(CryptoError error, const char* file, unsigned line, const char* function,
                    int detail = 0) noexcept;

}  // namespace vesk_crypto
