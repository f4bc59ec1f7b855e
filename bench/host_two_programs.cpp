// bench_host_two_programs: one to three vesk-desktop-crypto programs serving
// one root, each writing and reading the records of the same device in a
// loop, as fast as it answers. Prints per run the requests answered by each
// program, their sum per second against one program alone (the best the
// file allows, since requests on one device take turns), the share of the
// program that got the fewest, requests refused, and the worst reply time.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"

namespace {

using namespace std::chrono_literals;
using vesk_bench::Clock;

// Builds a random version-4 UUID: 32 hex digits with a dash before digits 8, 12, 16 and 20
// (8-4-4-4-12). Digit 12 is forced to '4' and digit 16 is drawn from 8 to b. The generator is
// static, so every call shares one seeded stream.
std::string random_uuid() {
  static std::mt19937_64 generator{std::random_device{}()};
  const char* hex = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text.push_back('-');
    char digit = hex[generator() % 16];
    if (i == 12) digit = '4';
    if (i == 16) digit = hex[8 + generator() % 4];
    text.push_back(digit);
  }
  return text;
}

// Joins the identity fields, the method name and any further fields into one JSON object on a
// single newline-ended line. `rest` must be empty or begin with a comma.
std::string envelope(const std::string& ids, const std::string& method, const std::string& rest) {
  return "{" + ids + ",\"method\":\"" + method + "\"" + rest + "}\n";
}

// Counts for one program's run; `worst` is the longest wait from sending a request to reading its
// reply.
struct Tally {
  int answered = 0;
  int refused = 0;
  Clock::duration worst{};
};

// Runs one program on `root` and sends it alternating writes (even i) and reads (odd i) until
// `span` has passed. The time is checked only before each request, so the last reply may arrive
// after `end`.
Tally drive(const std::string& root, const std::string& ids, Clock::duration span, int program) {
  vesk_test::ChildProcess host(VESK_DESKTOP_CRYPTO_BINARY, {root});
  Tally tally;
  const auto end = Clock::now() + span;
  for (int i = 0; Clock::now() < end; ++i) {
    // Keys carry the program number and cycle through 16 suffixes. For example, program 1 at i =
    // 18 writes key "p1-2".
    const std::string key = "p" + std::to_string(program) + "-" + std::to_string(i % 16);
    const std::string payload = i % 2 == 0
                                    ? R"({"operation":"write","key":")" + key + R"(","value":"AAEC"})"
                                    : R"({"operation":"read","namespace":"app","key":")" + key + "\"}";
    const auto sent = Clock::now();
    if (!host.write_input(envelope(ids, "messagingCommand", ",\"payload\":" + payload))) vesk_bench::fail("write");
    // A missing reply within 30 s stops the whole benchmark. Any reply line not starting with
    // {"result" is counted as refused.
    const std::optional<std::string> reply = host.read_output_line(30s);
    if (!reply) vesk_bench::fail("reply");
    tally.worst = std::max(tally.worst, Clock::now() - sent);
    if (reply->starts_with("{\"result\"")) {
      ++tally.answered;
    } else {
      ++tally.refused;
    }
  }
  // Closing input lets the program leave its loop; finish then waits up to 10 s for it to exit.
  host.close_input();
  host.finish(10s);
  return tally;
}

double milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-bench-two-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) vesk_bench::fail("mkdtemp");
  const std::string root = pattern;
  const std::string ids = "\"installation\":\"" + random_uuid() + "\",\"account\":\"" + random_uuid() +
                          "\",\"id\":\"" + random_uuid() +
                          "\",\"storage_key\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"";
  {
    // A separate program creates the device first, so every timed run opens an existing one.
    // Creation must answer with a result.
    vesk_test::ChildProcess host(VESK_DESKTOP_CRYPTO_BINARY, {root});
    host.write_input(envelope(ids, "openMessagingDevice", ",\"create\":true"));
    const std::optional<std::string> reply = host.read_output_line(30s);
    if (!reply || !reply->starts_with("{\"result\"")) vesk_bench::fail("create");
    host.close_input();
    host.finish(10s);
  }

  constexpr auto kSpan = 5s;
  double alone_rate = 0;
  std::printf("%-9s %-20s %10s %10s %12s %8s %14s\n", "programs", "answered each", "per second", "vs alone",
              "least share", "refused", "worst reply ms");
  for (int programs = 1; programs <= 3; ++programs) {
    std::vector<std::future<Tally>> runs;
    for (int p = 0; p < programs; ++p) {
      // The lambda captures `root` and `ids` by reference. That holds because each future is
      // waited on before this loop pass ends.
      runs.push_back(std::async(std::launch::async, [&, p] { return drive(root, ids, kSpan, p); }));
    }
    std::vector<Tally> tallies;
    for (auto& run : runs) tallies.push_back(run.get());
    // `tallies` always has at least one entry here, since `programs` starts at 1.
    int total = 0, least = tallies[0].answered, refused = 0;
    Clock::duration worst{};
    std::string each;
    for (const Tally& tally : tallies) {
      total += tally.answered;
      least = std::min(least, tally.answered);
      refused += tally.refused;
      worst = std::max(worst, tally.worst);
      each += (each.empty() ? "" : "/") + std::to_string(tally.answered);
    }
    // The rate divides by the nominal 5 s span, not by the measured time.
    const double rate = total / std::chrono::duration<double>(kSpan).count();
    // The first pass sets the baseline, so the single-program row always shows 1.00.
    if (programs == 1) alone_rate = rate;
    std::printf("%-9d %-20s %10.0f %10.2f %11.0f%% %8d %14.1f\n", programs, each.c_str(), rate, rate / alone_rate,
                100.0 * least / std::max(total, 1), refused, milliseconds(worst));
  }
  std::filesystem::remove_all(root);
  return 0;
}
