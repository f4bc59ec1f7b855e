// ChildProcess: runs the vesk-dictation program with its own environment and
// pipes on standard input, output and error, reading its event lines as they
// come, each within a deadline, and collecting its exit status. Shared by the
// live tests and the accuracy benchmark; it reports problems by value (a
// line that is not JSON is kept as a "malformed" event), never through a test
// framework.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk_dictation::harness {

class ChildProcess {
 public:
  // `environment` replaces the locale and ALSA variables of this process.
  ChildProcess(const std::string& program, const std::map<std::string, std::string>& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // False when the text could not be written whole.
  bool write_input(const std::string& text);
  void close_input();
  // The next event line, or none when the output ended or `timeout` passed.
  std::optional<nlohmann::json> next_event(std::chrono::milliseconds timeout);
  // Waits for the exit (killing the child after `timeout`); the exit status,
  // or none when it did not exit normally in time.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // The child's peak resident memory in KiB, once wait_exit has collected it.
  std::optional<long> peak_memory_kib() const { return peak_memory_kib_; }
  // Everything the child wrote to standard error (read after its exit).
  std::string error_output();
  const std::vector<nlohmann::json>& events() const { return events_; }
  // Output lines that were not JSON (each is also an event of type "malformed").
  std::size_t malformed_lines() const { return malformed_lines_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pending_;
  std::vector<nlohmann::json> events_;
  std::size_t malformed_lines_ = 0;
  std::optional<long> peak_memory_kib_;
};

}  // namespace vesk_dictation::harness
