// Running the program on a take: "listening", "stop" after the take, the last event.
#include "bench/program_run.h"

#include <chrono>

#include "harness/child_process.h"

namespace vesk_dictation::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The next event of `type` before `deadline` (other events are read past).
std::optional<nlohmann::json> read_until(harness::ChildProcess& child, const char* type, Clock::time_point deadline) {
  // Each pass recomputes the time left, so the waits together never run past `deadline`; once it
  // has passed, or no event comes within the time left, the result is empty.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto event = child.next_event(left);
    if (!event) return std::nullopt;
    // Events of any other type are dropped here, so a caller sees only the first event of `type`.
    if (event->at("type") == type) return event;
  }
}

// Reads events up to "complete" or "error".
void read_last_event(harness::ChildProcess& child, ProgramRun& run) {
  // One 30 s budget covers every event read until the final one, not 30 s per event.
  for (const auto deadline = Clock::now() + 30s;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Once the budget is spent, nothing more is read, and this counts as a missing final event.
    auto event = left.count() > 0 ? child.next_event(left) : std::nullopt;
    if (!event) {
      run.problem = "no final event";
      return;
    }
    const std::string type = event->at("type");
    if (type == "complete" || type == "error") {
      // Both "complete" and "error" carry a "text"; an "error" also fills `problem` with its
      // "message".
      run.text = event->at("text");
      if (type == "error") run.problem = event->at("message");
      return;
    }
  }
}

}  // namespace

ProgramRun run_program(const std::string& program, const Take& take) {
  ProgramRun run;
  harness::ChildProcess child(program, {{"ALSA_CONFIG_PATH", take.configuration_file}, {"LANG", "en_US.UTF-8"}});
  if (!child.started()) {
    run.problem = "the program did not start";
    return run;
  }
  if (!read_until(child, "listening", Clock::now() + 60s)) {
    run.problem = "no \"listening\" event";
    return run;
  }
  // The wait is the take's length plus `stop_after`, counted from "listening": for example, 2 s of
  // samples with a `stop_after` of 0.3 sends "stop" 2.3 s later.
  const auto until_stop =
      std::chrono::duration<double>(static_cast<double>(take.samples.size()) / kCaptureRate + take.stop_after);
  const auto stop_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(until_stop);
  // No event has this type, so this call only reads and drops events until `stop_at`, and its
  // empty result is expected.
  read_until(child, "never sent", stop_at);  // keeps the pipe drained until then
  if (!child.write_input("stop\n")) {
    run.problem = "\"stop\" could not be written";
    return run;
  }
  // Timed after the write, so the latency covers only the program's work after "stop".
  const auto stopped = Clock::now();
  read_last_event(child, run);
  // Runs that end in an error or without a final event get no latency, so they do not count
  // towards the slowest time printed.
  if (run.problem.empty()) run.stop_to_end_seconds = std::chrono::duration<double>(Clock::now() - stopped).count();
  child.wait_exit(10s);
  // Peak memory is read only after the wait for the child to exit.
  run.peak_memory_kib = child.peak_memory_kib();
  return run;
}

}  // namespace vesk_dictation::bench
