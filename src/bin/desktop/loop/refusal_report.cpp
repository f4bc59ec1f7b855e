/*
 * Writes one diagnostic line per request to a descriptor chosen at construction. Reporting is
 * active only when it is compiled in and VESK_REFUSAL_FD parses. Otherwise fd_ stays -1 and both
 * per-request calls return at once. begin_request must run before the request so that the first
 * recorded failure belongs to it.
 */
#include "bin/desktop/loop/refusal_report.h"

#include <cstdlib>
#include <string>

#include "base/failure_trace.h"
#include "bin/desktop/request/fd_io.h"

namespace vesk_crypto::host {

namespace {

#if defined(VESK_REFUSAL_REPORT) && VESK_REFUSAL_REPORT
constexpr bool kReportCompiledIn = true;
#else
constexpr bool kReportCompiledIn = false;
#endif

const char* code_name(CryptoError error) {
  switch (error) {
    case CryptoError::Invalid:
      return "Invalid";
    case CryptoError::Unverified:
      return "Unverified";
    case CryptoError::Unavailable:
      return "Unavailable";
  }
  // An enum value outside the three enumerators is reported as "Invalid".
  return "Invalid";
}

// The descriptor named by VESK_REFUSAL_FD: decimal digits only, else none.
int named_descriptor() {
  const char* text = std::getenv("VESK_REFUSAL_FD");
  if (text == nullptr || *text == '\0') return -1;
  int fd = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    // The bound is checked before the multiply, so the result never exceeds 1,000,009. "12" gives
    // 12, while "3a" or "+4" give -1.
    if (*digit < '0' || *digit > '9' || fd > 100'000) return -1;
    fd = fd * 10 + (*digit - '0');
  }
  return fd;
}

std::string site_line(CryptoError error) {
  const std::optional<FailureSite> site = first_failure();
  std::string line = code_name(error);
  if (!site) return line + " (no refusal recorded)\n";
  line.append(" ").append(site->file).append(":").append(std::to_string(site->line));
  line.append(" ").append(site->function);
  if (site->detail != 0) line.append(" (library code ").append(std::to_string(site->detail)).append(")");
  return line + "\n";
}

}  // namespace

RefusalReport::RefusalReport() {
  if (kReportCompiledIn) fd_ = named_descriptor();
}

void RefusalReport::begin_request() {
  if (fd_ >= 0) clear_failure_trace();
}

void RefusalReport::end_request(const Result<ReplyValue>& outcome) {
  if (fd_ < 0) return;
  // A failed write is ignored, so the report never alters the reply or stops the loop.
  const std::string line = outcome.ok() ? std::string("ok\n") : site_line(outcome.error());
  (void)write_all(fd_, as_bytes(line));
}

}  // namespace vesk_crypto::host
