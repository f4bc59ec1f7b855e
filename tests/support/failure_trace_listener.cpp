/*
 * Formats the refusal trace that base/failure_trace records on the calling thread, followed by the
 * refusal sites that child programs reported through note_program_refusal. Both stores are per
 * thread and are cleared together by OnTestStart. After that, each failed expectation prints the
 * current description, and it is printed again only if it has changed since the last print in the
 * same test.
 */
#include "support/failure_trace_listener.h"

#include <sstream>
#include <utility>
#include <vector>

#include "support/outcome.h"

namespace vesk_test {
namespace {

// The library code is written only when detail is nonzero.
void write_site(std::ostream& out, const vesk_crypto::FailureSite& site) {
  out << error_name(site.error) << " at " << site.file << ":" << site.line << " in " << site.function << "()";
  if (site.detail != 0) out << " (library code " << site.detail << ")";
}

std::vector<std::string>& program_refusals() {
  // thread_local gives each test thread its own list, the same scope as the crypto failure trace
  // it is printed with.
  thread_local std::vector<std::string> sites;
  return sites;
}

std::string describe_program_refusals() {
  if (program_refusals().empty()) return "";
  std::string text = "Refusals reported by the programs this test ran:\n";
  for (const std::string& site : program_refusals()) text += "  " + site + "\n";
  return text;
}

}  // namespace

void note_program_refusal(std::string site) { program_refusals().push_back(std::move(site)); }

std::string describe_failure_trace() {
  const auto first = vesk_crypto::first_failure();
  if (!first) return "Failure trace: no refusal recorded on this thread\n" + describe_program_refusals();

  std::ostringstream out;
  out << "Failure trace (this thread):\n  first refusal: ";
  write_site(out, *first);
  const auto recent = vesk_crypto::recent_failures();
  // The recent window may hold fewer sites than failure_count, so both numbers are shown, for
  // example "(8 of 12)".
  out << "\n  latest refusals, oldest first (" << recent.size() << " of " << vesk_crypto::failure_count() << "):\n";
  for (const auto& site : recent) {
    out << "    ";
    write_site(out, site);
    out << "\n";
  }
  return out.str() + describe_program_refusals();
}

FailureTraceListener::FailureTraceListener(std::ostream& out) : out_(out) {}

void FailureTraceListener::OnTestStart(const ::testing::TestInfo&) {
  // Clearing all three stores here keeps refusals and prints from an earlier test out of this
  // test's output.
  vesk_crypto::clear_failure_trace();
  program_refusals().clear();
  printed_.clear();
}

void FailureTraceListener::OnTestPartResult(const ::testing::TestPartResult& result) {
  if (!result.failed()) return;
  std::string trace = describe_failure_trace();
  // Several failed expectations with no new refusal between them would otherwise print the same
  // block repeatedly.
  if (trace == printed_) return;
  out_ << trace << std::flush;
  printed_ = std::move(trace);
}

}  // namespace vesk_test
