// bench_request_loop: the built vesk-desktop-crypto driven as the front end
// drives it, through pipes. Prints the requests per second for 10,000 small
// requests, and the time and peak resident memory for one request line of
// about 17 MB (target: peak memory under 4 times the line length).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bin/desktop/loop/request_loop.h"

namespace {

using vesk_bench::Clock;
using vesk_bench::fail;

struct Run {
  double seconds = 0;
  std::size_t replies = 0;
  long peak_kib = 0;  // the child's peak resident set
  bool exited_zero = false;
};

// Starts the program on a fresh root, writes `input` from a second thread,
// counts the reply lines and collects the child's resource usage.
Run run_program(const std::string& input) {
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");
  char root_template[] = "/tmp/vesk-bench-XXXXXX";
  const char* root = ::mkdtemp(root_template);
  if (root == nullptr) fail("mkdtemp");

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::execl(VESK_DESKTOP_CRYPTO_BINARY, VESK_DESKTOP_CRYPTO_BINARY, root, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t wrote = ::write(in_pipe[1], input.data() + done, input.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(in_pipe[1]);
  });

  Run run;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(out_pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) run.replies += buffer[i] == '\n';
  }
  writer.join();
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = vesk_bench::seconds_since(start);
  run.peak_kib = usage.ru_maxrss;
  run.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::close(out_pipe[0]);
  ::rmdir(root);
  return run;
}

const std::string kEnvelope =
    R"({"installation":"00000000-0000-4000-8000-000000000001","account":"00000000-0000-4000-8000-000000000002",)"
    R"("id":"00000000-0000-4000-8000-000000000003","storage_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
    R"("method":"openRecoveryVault")";

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);

  constexpr std::size_t kSmallRequests = 10'000;
  std::string small;
  for (std::size_t i = 0; i < kSmallRequests; ++i) small += kEnvelope + "}\n";
  const Run many = run_program(small);
  if (!many.exited_zero || many.replies != kSmallRequests) fail("small requests");
  std::printf("small requests: %zu in %.3f s, %.0f requests/s (line %zu bytes)\n", kSmallRequests, many.seconds,
              kSmallRequests / many.seconds, kEnvelope.size() + 2);

  // One line just under the limit: the envelope and a long payload string.
  const std::size_t target = vesk_crypto::host::kMaxRequestLine - 16;
  const std::string head = kEnvelope + R"(,"payload":")";
  const std::string line = head + std::string(target - head.size() - 3, 'A') + "\"}\n";
  const Run large = run_program(line);
  if (!large.exited_zero || large.replies != 1) fail("large request");
  const double peak_bytes = static_cast<double>(large.peak_kib) * 1024.0;
  std::printf("large request: %zu bytes in %.3f s, peak resident %.1f MiB = %.2f x the line (target < 4)\n",
              line.size(), large.seconds, peak_bytes / (1024.0 * 1024.0), peak_bytes / line.size());
  return 0;
}
