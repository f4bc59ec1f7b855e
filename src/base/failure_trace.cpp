#include "base/failure_trace.h"

#include <array>

namespace vesk_crypto {
namespace {

// The refusals of one thread: the first since the last clear and a ring of the
// latest ones. Plain data, so recording cannot allocate or throw.
struct ThreadFailureTrace {
  std::optional<FailureSite> first;
  std::array<FailureSite, kRecentFailureCapacity> recent{};
  std::size_t count = 0;  // refusals since the last clear; count % capacity is the next ring slot
};

ThreadFailureTrace& thread_trace() {
  thread_local ThreadFailureTrace trace;
  return trace;
}

}  // namespace

void clear_failure_trace() { thread_trace() = ThreadFailureTrace{}; }

std::optional<FailureSite> first_failure() { return thread_trace().first; }

std::vector<FailureSite> recent_failures() {
  const ThreadFailureTrace& trace = thread_trace();
  const std::size_t kept = trace.count < kRecentFailureCapacity ? trace.count : kRecentFailureCapacity;
  std::vector<FailureSite> sites;
  sites.reserve(kept);
  for (std::size_t i = trace.count - kept; i < trace.count; ++i) {
    sites.push_back(trace.recent[i % kRecentFailureCapacity]);
  }
  return sites;
}

std::size_t failure_count() { return thread_trace().count; }

void record_failure(CryptoError error, const char* file, unsigned line, const char* function, int detail) noexcept {
  ThreadFailureTrace& trace = thread_trace();
  const FailureSite site{error, file, line, function, detail};
  if (!trace.first) trace.first = site;
  trace.recent[trace.count % kRecentFailureCapacity] = site;
  ++trace.count;
}

}  // namespace vesk_crypto
