// bench_json_memory: peak resident memory of parsing one request line just
// under the 17,825,792-byte line limit, over the line's length, for the shapes
// that cost the most per input byte. Each shape runs in its own child process;
// the figure counts the line itself (the host holds it while the request is
// served) and everything the parse adds (target: under 8 times the line).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bench_support.h"
#include "json/parsed.h"

namespace {

using vesk_bench::Clock;
using vesk_bench::fail;

constexpr std::size_t kLineLimit = 17'825'792;
constexpr std::size_t kTarget = kLineLimit - 64;  // room for the closing bytes

const std::string kEnvelope =
    R"({"installation":"00000000-0000-4000-8000-000000000001","account":"00000000-0000-4000-8000-000000000002",)"
    R"("id":"00000000-0000-4000-8000-000000000003","storage_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
    R"("method":"x","payload":)";

// A line: the envelope, `open`, elements from `element(i)` separated by
// commas while they fit, `close`, then "}\n".
std::string repeated_line(const std::string& open, const std::function<std::string(std::size_t)>& element,
                          const std::string& close) {
  std::string line;
  line.reserve(kLineLimit);
  line += kEnvelope;
  line += open;
  for (std::size_t i = 0;; ++i) {
    const std::string next = element(i);
    if (line.size() + next.size() + 1 + close.size() + 2 > kTarget) break;
    if (i != 0) line += ',';
    line += next;
  }
  line += close;
  line += "}\n";
  return line;
}

// Distinct member names, shortest first, over 62 letters and digits.
std::string member_name(std::size_t i) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::size_t length = 1;
  std::size_t count = 62;
  while (i >= count) {
    i -= count;
    count *= 62;
    ++length;
  }
  std::string name(length, 'a');
  for (std::size_t k = 0; k < length; ++k) {
    name[length - 1 - k] = kLetters[i % 62];
    i /= 62;
  }
  return name;
}

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Shape {
  const char* name;
  std::function<std::string()> build;
  // What the host does with the parsed line beyond parsing it, if anything.
  std::function<void(const vesk_crypto::json::ParsedJson&)> use = nullptr;
};

vesk_crypto::json::JsonView payload_of(const vesk_crypto::json::ParsedJson& line) {
  if (!line.view().has_member("payload")) fail("no payload");
  return line.view().member("payload");
}

// The host's walk of a list it cannot bound ("packages"): every element looked
// into, none of them kept.
void walk_elements(const vesk_crypto::json::ParsedJson& line) {
  std::size_t seen = 0;
  for (const vesk_crypto::json::JsonView element : payload_of(line).elements()) {
    if (!element.has_member("device")) ++seen;
  }
  if (seen == 0) fail("walk");
}

// The host's comparison of two request values (a statement against the
// expected one): the payload's two halves.
void compare_halves(const vesk_crypto::json::ParsedJson& line) {
  const vesk_crypto::json::JsonView payload = payload_of(line);
  if (!payload.has_member("a") || !payload.has_member("b") ||
      !vesk_crypto::json::equal_values(payload.member("a"), payload.member("b"))) {
    fail("compare");
  }
}

// {"a":[0,0,...],"b":[0,0,...]} filling the line.
std::string two_equal_arrays() {
  const std::size_t room = kTarget - kEnvelope.size() - 16;
  const std::size_t count = room / 4;
  std::string half = "[0";
  for (std::size_t i = 1; i < count; ++i) half += ",0";
  half += ']';
  return kEnvelope + "{\"a\":" + half + ",\"b\":" + half + "}}\n";
}

// Runs one shape in a child process and prints its figures.
void measure(const Shape& shape) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    const long before = peak_kib();
    const std::string line = shape.build();
    const auto start = Clock::now();
    auto parsed = vesk_crypto::json::parse_json(line);
    const double seconds = vesk_bench::seconds_since(start);
    if (!parsed.ok()) {
      std::fprintf(stderr, "%s: line refused\n", shape.name);
      ::_exit(1);
    }
    if (shape.use) shape.use(*parsed);
    const double peak = static_cast<double>(peak_kib() - before) * 1024.0;
    std::printf("%-34s %9zu bytes  peak %7.1f MiB  %5.2f x the line  (parse %.3f s)\n", shape.name, line.size(),
                peak / (1024.0 * 1024.0), peak / static_cast<double>(line.size()), seconds);
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(shape.name);
}

}  // namespace

int main() {
  // The payload sits inside the request object (level 1); each nested element
  // goes down to the 127th level.
  const std::size_t element_levels = vesk_crypto::json::kMaxJsonDepth - 2;
  const Shape shapes[] = {
      {"array of 0", [] { return repeated_line("[", [](std::size_t) { return std::string("0"); }, "]"); }},
      {"array of {}", [] { return repeated_line("[", [](std::size_t) { return std::string("{}"); }, "]"); }},
      {"array of []", [] { return repeated_line("[", [](std::size_t) { return std::string("[]"); }, "]"); }},
      {"array of \"\"", [] { return repeated_line("[", [](std::size_t) { return std::string("\"\""); }, "]"); }},
      {"array of \"a\"", [] { return repeated_line("[", [](std::size_t) { return std::string("\"a\""); }, "]"); }},
      {"array of -0 (floats)", [] { return repeated_line("[", [](std::size_t) { return std::string("-0"); }, "]"); }},
      {"array of 0.1 (floats)",
       [] { return repeated_line("[", [](std::size_t) { return std::string("0.1"); }, "]"); }},
      {"127 nested levels, repeated",
       [&] { return repeated_line("[", [&](std::size_t) { return nested_arrays(element_levels); }, "]"); }},
      {"one long string",
       [] {
         std::string line;
         line.reserve(kLineLimit);
         line += kEnvelope;
         line += '"';
         line.append(kTarget - line.size() - 3, 'A');
         line += "\"}\n";
         return line;
       }},
      {"one long string of escapes",
       [] {
         std::string line;
         line.reserve(kLineLimit);
         line += kEnvelope;
         line += '"';
         while (line.size() + 2 + 3 <= kTarget) line += "\\n";
         line += "\"}\n";
         return line;
       }},
      {"many members",
       [] { return repeated_line("{", [](std::size_t i) { return "\"" + member_name(i) + "\":0"; }, "}"); }},
      {"array of 0, walked (\"packages\")",
       [] { return repeated_line("[", [](std::size_t) { return std::string("0"); }, "]"); }, walk_elements},
      {"array of {}, walked (\"packages\")",
       [] { return repeated_line("[", [](std::size_t) { return std::string("{}"); }, "]"); }, walk_elements},
      {"two equal arrays of 0, compared", two_equal_arrays, compare_halves},
  };
  for (const Shape& shape : shapes) measure(shape);
  return 0;
}
