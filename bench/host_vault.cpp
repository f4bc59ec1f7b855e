// bench_host_vault: the time per request of "openRecoveryVault",
// "openMessagingDevice" (opening an existing device) and
// "createRecoveryBackup" served by the request loop in-process (request lines
// through a pipe, replies read from another), next to the library call that
// does the work of each, timed in the same run: RecoveryVault::restore,
// DeviceDatabase::open and RecoveryVault::seal_vault. The ratio shows what the
// host adds (JSON, envelope, file reading, reply). Each figure is the best of
// five rounds, after one warm-up round, so that other load on the machine
// shows less.
//
//   bench_host_vault [requests per round, default 40]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/base64.h"
#include "base/bytes.h"
#include "bench_support.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/loop/request_envelope.h"
#include "bin/desktop/loop/request_loop.h"
#include "client/local_seal.h"
#include "client/recovery_vault.h"
#include "durable/device_database.h"
#include "json/parsed.h"

namespace {

using vesk_bench::check;
using vesk_bench::Clock;
using vesk_bench::fail;
using namespace vesk_crypto;

const std::string kInstallation = "11111111-1111-4111-8111-111111111111";
const std::string kAccount = "22222222-2222-4222-8222-222222222222";
const std::string kId = "33333333-3333-4333-8333-333333333333";

std::string request_line(const std::string& storage_key, const std::string& method, const std::string& extra = "") {
  return "{\"installation\":\"" + kInstallation + "\",\"account\":\"" + kAccount + "\",\"id\":\"" + kId +
         "\",\"storage_key\":\"" + storage_key + "\",\"method\":\"" + method + "\"" + extra + "}\n";
}

// Serves `count` copies of `line` with the in-process loop over pipes and
// returns the milliseconds per request. Every reply must be a result.
double loop_milliseconds_per_request(const std::filesystem::path& root, const std::string& line, int count) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) fail("pipe");
  std::thread writer([&] {
    for (int i = 0; i < count; ++i) {
      std::size_t done = 0;
      while (done < line.size()) {
        const ssize_t wrote = ::write(input[1], line.data() + done, line.size() - done);
        if (wrote <= 0) fail("writing requests");
        done += static_cast<std::size_t>(wrote);
      }
    }
    ::close(input[1]);
  });
  int results = 0;
  int replies = 0;
  std::thread reader([&] {
    std::string pending;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(output[0], buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        ++replies;
        results += pending.rfind("{\"result\":", 0) == 0;
        pending.erase(0, end + 1);
      }
    }
  });
  const auto start = Clock::now();
  host::serve_requests_on(root, input[0], output[1]);
  const double elapsed = vesk_bench::milliseconds_since(start);
  ::close(output[1]);
  writer.join();
  reader.join();
  ::close(input[0]);
  ::close(output[0]);
  if (replies != count || results != count) fail("a request of the loop");
  return elapsed / count;
}

template <class Call>
double call_milliseconds(Call&& call, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) call();
  return vesk_bench::milliseconds_since(start) / count;
}

constexpr int kRounds = 5;

// The best of kRounds rounds of `measure`, after one round that is not counted.
template <class Measure>
double best_of_rounds(Measure&& measure) {
  measure();
  double best = measure();
  for (int round = 1; round < kRounds; ++round) best = std::min(best, measure());
  return best;
}

void print_row(const char* method, double loop_ms, const char* call, double call_ms) {
  std::printf("%-22s %9.3f ms/request   %-28s %9.3f ms/call   ratio %.2f\n", method, loop_ms, call, call_ms,
              loop_ms / call_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 40;
  if (count <= 0) fail("the request count argument");

  char root_template[] = "/tmp/vesk-bench-vault-XXXXXX";
  if (::mkdtemp(root_template) == nullptr) fail("mkdtemp");
  const std::filesystem::path root = root_template;

  const Key32 storage_key = check(client::new_storage_key(), "new_storage_key");
  const std::string storage_key_text = base64_encode(storage_key.view());
  const std::string create_line = request_line(storage_key_text, "openMessagingDevice", ",\"create\":true");
  check(host::handle_request(root, as_bytes(create_line)), "creating the device");

  // The same context the requests get, for the library calls.
  const Result<json::ParsedJson> parsed = json::parse_json(as_bytes(create_line));
  const host::RequestContext context = check(host::check_envelope(root, check(parsed, "parse")), "envelope");
  const std::string vault_file = host::device_file_text(context, ".sealed");
  const std::string database_file = host::device_file_text(context, ".sqlite");
  const Bytes label = to_bytes(as_bytes(host::recovery_label(context)));
  Bytes sealed;
  {
    FILE* file = std::fopen(vault_file.c_str(), "rb");
    if (file == nullptr) fail("reading the vault file");
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) sealed.insert(sealed.end(), buffer, buffer + got);
    std::fclose(file);
  }
  const client::RecoveryVault vault = check(
      client::RecoveryVault::restore(kId, label, secret_copy(storage_key.view()), sealed), "RecoveryVault::restore");

  std::printf("%d requests per round, best of %d rounds; vault file %zu bytes\n", count, kRounds, sealed.size());

  const auto loop_of = [&](const char* method) {
    const std::string line = request_line(storage_key_text, method);
    return best_of_rounds([&] { return loop_milliseconds_per_request(root, line, count); });
  };
  const auto calls_of = [&](auto&& call) { return best_of_rounds([&] { return call_milliseconds(call, count); }); };

  print_row("openRecoveryVault", loop_of("openRecoveryVault"), "RecoveryVault::restore", calls_of([&] {
              check(client::RecoveryVault::restore(kId, label, secret_copy(storage_key.view()), sealed), "restore");
            }));
  print_row("openMessagingDevice", loop_of("openMessagingDevice"), "DeviceDatabase::open", calls_of([&] {
              check(durable::DeviceDatabase::open(database_file, host::device_label(context),
                                                  secret_copy(storage_key.view()), false),
                    "DeviceDatabase::open");
            }));
  print_row("createRecoveryBackup", loop_of("createRecoveryBackup"), "RecoveryVault::seal_vault", calls_of([&] {
              check(vault.seal_vault(secret_copy(storage_key.view())), "seal_vault");
            }));

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
