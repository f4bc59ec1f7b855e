#include "support/failure_trace_listener.h"

#include <sstream>
#include <utility>

#include "support/outcome.h"

namespace vesk_test {
namespace {

void write_site(std::ostream& out, const vesk_crypto::FailureSite& site) {
  out << error_name(site.error) << " at " << site.file << ":" << site.line << " in " << site.function << "()";
}

}  // namespace

std::string describe_failure_trace() {
  if (!vesk_crypto::kFailureTraceEnabled) {
    return "Failure trace: not recorded in this build (configure with -DVESK_FAILURE_TRACE=ON)\n";
  }
  const auto first = vesk_crypto::first_failure();
  if (!first) return "Failure trace: no refusal recorded on this thread\n";

  std::ostringstream out;
  out << "Failure trace (this thread):\n  first refusal: ";
  write_site(out, *first);
  const auto recent = vesk_crypto::recent_failures();
  out << "\n  latest refusals, oldest first (" << recent.size() << " of " << vesk_crypto::failure_count() << "):\n";
  for (const auto& site : recent) {
    out << "    ";
    write_site(out, site);
    out << "\n";
  }
  return out.str();
}

FailureTraceListener::FailureTraceListener(std::ostream& out) : out_(out) {}

void FailureTraceListener::OnTestStart(const ::testing::TestInfo&) {
  vesk_crypto::clear_failure_trace();
  printed_.clear();
}

void FailureTraceListener::OnTestPartResult(const ::testing::TestPartResult& result) {
  if (!vesk_crypto::kFailureTraceEnabled || !result.failed()) return;
  std::string trace = describe_failure_trace();
  if (trace == printed_) return;
  out_ << trace << std::flush;
  printed_ = std::move(trace);
}

}  // namespace vesk_test
