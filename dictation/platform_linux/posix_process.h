// The process's own streams on Linux: events go to file descriptor 1 with
// one write per line (repeated only when the system takes part of it), the
// one line of standard input is read from file descriptor 0 on a thread of
// its own, and the process ends with exit status 0. A failed write drops
// the line; SIGPIPE is ignored so that a closed output cannot kill the
// process with a signal.
#pragma once

#include "platform/process.h"

namespace vesk_dictation::linux_layer {

void ignore_broken_pipe_signal();

class FdStandardOutput final : public platform::StandardOutput {
 public:
  void write_line(std::string_view line_with_end) override;
};

class ExitProcess final : public platform::ProcessExit {
 public:
  void exit_now() override;
};

class FdStandardInput final : public platform::StandardInput {
 public:
  void read_line_in_background(std::function<void(platform::InputLine line)> done) override;
};

}  // namespace vesk_dictation::linux_layer
