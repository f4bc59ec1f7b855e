// Failure trace: where the refusals of the current thread were made, so that a
// test that sees an unexpected CryptoError can say which check refused.
//
// A refusal is recorded when a CryptoError becomes a failed Result or Status
// (the implicit conversion at `return CryptoError::...;`), with the file, line
// and function of that return statement. Passing an existing failure on
// through VESK_TRY or VESK_ASSIGN_OR_RETURN records nothing, so the origin of a
// failure is not hidden by the frames it passes through.
//
// Recording exists only in builds that define VESK_FAILURE_TRACE (the CMake
// option of the same name, on by default in Debug builds). Elsewhere the
// Result conversion takes no location at all, nothing is recorded, and the
// queries below see an empty trace. The trace is per thread; the codes
// returned are the same either way.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "base/error.h"

namespace vesk_crypto {

#if defined(VESK_FAILURE_TRACE) && VESK_FAILURE_TRACE
inline constexpr bool kFailureTraceEnabled = true;
#else
inline constexpr bool kFailureTraceEnabled = false;
#endif

// One recorded refusal. `file` and `function` point to static strings.
struct FailureSite {
  CryptoError error = CryptoError::Invalid;
  const char* file = "";
  unsigned line = 0;
  const char* function = "";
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

#if defined(VESK_FAILURE_TRACE) && VESK_FAILURE_TRACE
// Records one refusal on this thread. Called by the Result conversion.
void record_failure(CryptoError error, const char* file, unsigned line, const char* function) noexcept;
#endif

}  // namespace vesk_crypto
