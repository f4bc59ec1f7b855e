// ChildProcess: runs a program with pipes on its standard input, output and
// error, for tests that drive the built vesk-desktop-crypto from outside.
// Every wait is bounded: a child that outlives its deadline is killed and the
// test sees it as failed rather than hanging.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vesk_test {

struct ChildOutcome {
  bool exited = false;   // ended by exit (not a signal, not killed at the deadline)
  int exit_status = -1;  // when exited
  std::string output;    // everything read from standard output
  std::string errors;    // everything read from standard error
};

// What a child gets besides its arguments and three pipes.
struct ChildSetup {
  std::vector<std::string> environment;  // "NAME=VALUE" entries added to this process's
  std::vector<int> inherited_fds;        // descriptors the child keeps open under the same number
};

class ChildProcess {
 public:
  // Starts `program` with `arguments` (argv[1...]).
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const ChildSetup& setup = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes to the child's input; false once the child no longer reads it.
  bool write_input(std::string_view bytes);
  void close_input();
  // Closes our end of the child's output, so its next write fails.
  void close_output();
  // Reads one line (with its newline) from the child's output, waiting at
  // most `timeout`; nullopt on timeout or end of output.
  std::optional<std::string> read_output_line(std::chrono::milliseconds timeout);
  // Reads the remaining output and errors and waits for the exit, killing the
  // child after `timeout`.
  ChildOutcome finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pending_output_;  // read but not yet returned by read_output_line
  std::string errors_text_;
};

// Runs `program` with `arguments`, writing `input` (from another thread, so
// large inputs cannot deadlock) and closing it, and returns what it did.
// With `close_output_first` our end of its output is closed before anything
// is written.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& input, bool close_output_first = false, const ChildSetup& setup = {});

}  // namespace vesk_test
