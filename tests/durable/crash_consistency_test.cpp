// Crash consistency of the device database: a child process runs a long series
// of operations (prepare_message, receive, receive_own, write_cache,
// prepare_membership, accept_membership) on two device files of one
// conversation and is killed with SIGKILL at random instants. After each kill
// both files must open and hold, record for record, exactly the state after
// the last step the child reported complete, or the state after the step that
// was in flight; then the next child carries on from whichever it was.
//
// The state after the step in flight is known exactly because the series is
// deterministic: while a step runs, the entropy source that every key, nonce
// and MLS secret comes from (the getrandom call below) is replaced by a stream
// fixed by the run's seed and the step number, and the device clock is fixed.
// A reference run on copies of the two files records the state after every
// step; a killed child that resumes at step k reproduces the reference from k
// on, so any record that differs is a fault: a torn transaction, a write that
// did not reach the file, or a Device that held state its file did not.
//
// VESK_CRASH_KILLS sets the number of kills (default 5); VESK_CRASH_SEED
// replays the entropy, the set-up and the kill schedule of a failed run (the
// kill instants themselves depend on timing).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "device/device_clock.h"
#include "crash_fixtures.h"

namespace vesk_durable_test {
namespace {

// ---- scripted entropy ----

// While a stream is selected, every request for OS entropy in this process is
// answered from it; otherwise the request goes to the kernel.
struct ScriptedEntropy {
  std::mutex mutex;
  std::atomic<bool> active{false};
  std::mt19937_64 stream;
};

ScriptedEntropy& scripted_entropy() {
  static ScriptedEntropy entropy;
  return entropy;
}

// Selects the stream of (seed, stream number) from its start.
void use_scripted_entropy(std::uint64_t seed, std::uint64_t stream_number) {
  ScriptedEntropy& entropy = scripted_entropy();
  std::lock_guard<std::mutex> lock(entropy.mutex);
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(stream_number), static_cast<std::uint32_t>(stream_number >> 32)};
  entropy.stream.seed(sequence);
  entropy.active = true;
}

void use_os_entropy() { scripted_entropy().active = false; }

// Fills `out` from the selected stream; false when no stream is selected.
[[maybe_unused]] bool fill_from_script(std::uint8_t* out, std::size_t size) {
  ScriptedEntropy& entropy = scripted_entropy();
  if (!entropy.active) return false;
  std::lock_guard<std::mutex> lock(entropy.mutex);
  for (std::size_t done = 0; done < size; ++done) out[done] = static_cast<std::uint8_t>(entropy.stream());
  return true;
}

}  // namespace
}  // namespace vesk_durable_test

#if defined(__linux__)
// The process's getrandom: the scripted stream while one is selected, the
// kernel's otherwise. Defined in the test program, it takes the place of the C
// library's for every caller in the program.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (vesk_durable_test::fill_from_script(static_cast<std::uint8_t*>(buffer), length)) {
    return static_cast<ssize_t>(length);
  }
  return static_cast<ssize_t>(::syscall(SYS_getrandom, buffer, length, flags));
}
#endif

namespace vesk_durable_test {
namespace {

// A fixed "now" for every key package and leaf lifetime of the run.
constexpr std::uint64_t kClockSeconds = 1'750'000'000;

// ---- what the child reports through its pipe ----

// Each report is one 64-bit number: the number of steps whose effects the
// files hold (sent once after opening, then after every step), or a failure.
constexpr std::uint64_t kFailureBit = std::uint64_t{1} << 63;

std::uint64_t failure_report(std::uint64_t step, CryptoError error) {
  return kFailureBit | (static_cast<std::uint64_t>(error) << 48) | step;
}

bool write_report(int fd, std::uint64_t report) {
  return ::write(fd, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
}

// Reads one report; false at the end of the pipe.
bool read_report(int fd, std::uint64_t& report) {
  std::size_t done = 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&report);
  while (done < sizeof report) {
    const ssize_t got = ::read(fd, bytes + done, sizeof report - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::string describe_report(std::uint64_t report) {
  if ((report & kFailureBit) == 0) return std::to_string(report) + " steps done";
  const std::uint64_t step = report & ((std::uint64_t{1} << 48) - 1);
  const auto error = static_cast<CryptoError>((report >> 48) & 0xff);
  return CrashSeries::step_name(step) + " failed: " + vesk_test::error_name(error);
}

// ---- the reference run ----

// The state after every step of the series, as found by running it once
// without interruption on copies of the files.
struct Reference {
  std::vector<Bytes> outputs;            // what each step produced
  std::vector<Sha256Digest> digests;     // [k]: digest of the state after k steps
  std::vector<double> seconds;           // [k]: how long step k took
  FilesState initial;                    // the state after 0 steps
  std::vector<std::vector<RecordChange>> a_changes;  // [k]: step k's changes to A
  std::vector<std::vector<RecordChange>> b_changes;  // [k]: step k's changes to B
};

Sha256Digest digest_of(const FilesState& state) {
  Bytes text;
  for (const FileRecords* records : {&state.a, &state.b}) {
    for (const auto& [key, digest] : *records) {
      append(text, as_bytes(key.first));
      text.push_back(0);
      append(text, as_bytes(key.second));
      text.push_back(0);
      append(text, digest);
    }
    text.push_back(0xff);
  }
  return sha256(text);
}

FilesState state_of(DeviceDatabase& a, DeviceDatabase& b) { return FilesState{stored_records(a), stored_records(b)}; }

// Moves `state` from the reference state before step `step` to the one after it.
void apply_step(FilesState& state, const Reference& reference, std::uint64_t step) {
  apply_changes(state.a, reference.a_changes[step]);
  apply_changes(state.b, reference.b_changes[step]);
}

// ---- the child ----

// Runs the series from step `start` (the files hold the state after `start`
// steps) up to `end`, reporting each completed step, and exits; a failing step
// is reported and ends the child with status 3.
[[noreturn]] void run_series(const CrashSeries& series, const Reference& reference, const DeviceFile& file_a,
                             const DeviceFile& file_b, std::uint64_t seed, std::uint64_t start, std::uint64_t end,
                             int report_fd) {
  auto a = file_a.try_open();
  auto b = file_b.try_open();
  if (!a.ok() || !b.ok()) {
    (void)write_report(report_fd, failure_report(start, a.ok() ? b.error() : a.error()));
    ::_exit(3);
  }
  if (!write_report(report_fd, start)) ::_exit(4);
  for (std::uint64_t step = start; step < end; ++step) {
    use_scripted_entropy(seed, step + 1);
    const Result<Bytes> done = series.run_step(step, **a, **b, reference.outputs);
    use_os_entropy();
    if (!done.ok()) {
      (void)write_report(report_fd, failure_report(step, done.error()));
      ::_exit(3);
    }
    if (!write_report(report_fd, step + 1)) ::_exit(4);
  }
  ::_exit(0);
}

// ---- one round ----

// How one child ended: how many steps the files held by its last report,
// whether it was killed, and its failure report if it stopped on one.
struct KillRound {
  std::uint64_t reported = 0;
  bool killed = false;
  bool exited_cleanly = false;
  bool failed = false;
  std::uint64_t failure = 0;
};

// Starts a child on the series from step `at` and kills it `delay` after it
// has reported `target` steps done (right away once it stops on its own).
KillRound kill_round(const CrashSeries& series, const Reference& reference, const DeviceFile& file_a,
                     const DeviceFile& file_b, std::uint64_t seed, std::uint64_t at, std::uint64_t steps,
                     std::uint64_t target, std::chrono::duration<double> delay) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == -1) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(fds[0]);
    run_series(series, reference, file_a, file_b, seed, at, steps, fds[1]);
  }
  ::close(fds[1]);

  KillRound round;
  round.reported = at;
  std::uint64_t report = 0;
  const auto take = [&](std::uint64_t value) {
    if ((value & kFailureBit) != 0) {
      round.failed = true;
      round.failure = value;
    } else {
      round.reported = value;
    }
  };
  // The child reports `at` once both files are open, then every step done.
  bool opened = false;
  while (!round.failed && (!opened || round.reported < target) && read_report(fds[0], report)) {
    opened = true;
    take(report);
  }
  if (!round.failed) std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  while (read_report(fds[0], report)) take(report);
  ::close(fds[0]);

  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  round.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  round.exited_cleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return round;
}

// ---- the test ----

std::uint64_t environment_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') throw std::runtime_error(std::string(name) + " is not a decimal number: " + text);
  return value;
}

std::uint64_t fresh_seed() {
  std::random_device entropy;
  return (static_cast<std::uint64_t>(entropy()) << 32) | entropy();
}

class CrashConsistency : public ConversationTest {
 protected:
  void SetUp() override {
#if !defined(__linux__)
    GTEST_SKIP() << "the series is made deterministic through the Linux getrandom call";
#endif
    seed_ = environment_number("VESK_CRASH_SEED", fresh_seed());
    kills_ = environment_number("VESK_CRASH_KILLS", 5);
    // The conversation itself comes from the run's seed as well (stream 0).
    use_scripted_entropy(seed_, 0);
    ConversationTest::SetUp();
    use_os_entropy();
  }

  void TearDown() override { use_os_entropy(); }

  // Runs the whole series once on copies of the files, recording the state
  // after every step.
  Reference reference_run(const CrashSeries& series, std::uint64_t steps) {
    DeviceFile copy_a = file_a_;
    DeviceFile copy_b = file_b_;
    copy_a.path = dir_.file("reference-a.sqlite");
    copy_b.path = dir_.file("reference-b.sqlite");
    std::filesystem::copy_file(file_a_.path, copy_a.path);
    std::filesystem::copy_file(file_b_.path, copy_b.path);
    auto a = copy_a.open();
    auto b = copy_b.open();

    Reference reference;
    reference.initial = state_of(*a, *b);
    reference.digests.push_back(digest_of(reference.initial));
    FilesState previous = reference.initial;
    for (std::uint64_t step = 0; step < steps; ++step) {
      use_scripted_entropy(seed_, step + 1);
      const auto started = std::chrono::steady_clock::now();
      Result<Bytes> output = series.run_step(step, *a, *b, reference.outputs);
      const auto took = std::chrono::steady_clock::now() - started;
      use_os_entropy();
      if (!output.ok()) {
        throw std::runtime_error("reference run: " + CrashSeries::step_name(step) + " failed: " + outcome(output));
      }
      reference.outputs.push_back(std::move(output).value());
      reference.seconds.push_back(std::chrono::duration<double>(took).count());
      FilesState next = state_of(*a, *b);
      reference.digests.push_back(digest_of(next));
      reference.a_changes.push_back(record_changes(previous.a, next.a));
      reference.b_changes.push_back(record_changes(previous.b, next.b));
      previous = std::move(next);
    }
    return reference;
  }

  std::uint64_t seed_ = 0;
  std::uint64_t kills_ = 0;
  ScopedDeviceClock clock_{kClockSeconds};
};

TEST_F(CrashConsistency, KilledSeriesLeavesTheLastCompletedOrTheInFlightStep) {
  SCOPED_TRACE("seed " + std::to_string(seed_) + " (replay with VESK_CRASH_SEED=" + std::to_string(seed_) + ")");
  const CrashSeries series(pins(), pin_of(*a_), pin_of(*b_), recipients_of({&custodian_}));
  a_.reset();
  b_.reset();

  // Each round kills within the next three steps, so this many steps are
  // never used up before the last kill.
  const std::uint64_t steps = 4 * kills_ + 2 * CrashSeries::kStepsPerCycle;
  const Reference reference = reference_run(series, steps);

  std::mt19937_64 schedule(seed_);
  FilesState expected = reference.initial;  // the reference state after `at` steps
  std::uint64_t at = 0;                     // steps whose effects the files hold
  std::uint64_t kills = 0;
  std::uint64_t in_flight_committed = 0;
  while (kills < kills_ && at < steps) {
    SCOPED_TRACE("kill " + std::to_string(kills) + ", the child started from step " + std::to_string(at));
    // Kill at a random instant of one of the next three steps.
    const std::uint64_t target = std::min(at + schedule() % 3, steps - 1);
    const double window = 1.25 * reference.seconds[target];
    const auto delay = std::chrono::duration<double>(std::uniform_real_distribution<double>(0, window)(schedule));

    const KillRound round = kill_round(series, reference, file_a_, file_b_, seed_, at, steps, target, delay);
    ASSERT_FALSE(round.failed) << "the child stopped: " << describe_report(round.failure);
    ASSERT_TRUE(round.killed || (round.exited_cleanly && round.reported == steps))
        << "the child ended on its own after " << round.reported << " steps";
    if (round.killed) ++kills;

    // Both files open and hold the state after the last reported step or the
    // one after it.
    for (; at < round.reported; ++at) apply_step(expected, reference, at);
    auto a = file_a_.try_open();
    auto b = file_b_.try_open();
    ASSERT_EQ(outcome(a), "ok") << "file A does not open after " << at << " steps";
    ASSERT_EQ(outcome(b), "ok") << "file B does not open after " << at << " steps";
    const FilesState actual = state_of(**a, **b);
    a->reset();
    b->reset();
    const Sha256Digest digest = digest_of(actual);
    if (digest == reference.digests[at]) continue;
    if (at < steps && digest == reference.digests[at + 1]) {
      apply_step(expected, reference, at);
      ++at;
      ++in_flight_committed;
      continue;
    }
    FilesState in_flight = expected;
    if (at < steps) apply_step(in_flight, reference, at);
    FAIL() << "after a kill in " << CrashSeries::step_name(at)
           << " the files hold neither the state before it nor the state after it.\n"
           << "file A against the state before:\n" << describe_changes(expected.a, actual.a)
           << "file B against the state before:\n" << describe_changes(expected.b, actual.b)
           << "file A against the state after:\n" << describe_changes(in_flight.a, actual.a)
           << "file B against the state after:\n" << describe_changes(in_flight.b, actual.b);
  }
  EXPECT_EQ(kills, kills_) << "the series of " << steps << " steps ended before every kill was made";
  std::printf("[ crash    ] seed %llu: %llu kills over %llu steps; the step in flight had committed %llu times\n",
              static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(kills),
              static_cast<unsigned long long>(at), static_cast<unsigned long long>(in_flight_committed));
}

}  // namespace
}  // namespace vesk_durable_test
