// StandardOutput, ProcessExit and StandardInput: the process's own streams
// and its end.
//
// StandardOutput::write_line writes one whole line with a single write, so
// lines from different threads never interleave; nothing is buffered.
// ProcessExit::exit_now ends the process with status 0 at once.
// StandardInput::read_line_in_background reads one line on a thread of its
// own and hands it over (without its line end) or hands over nothing at the
// end of input; standard input is not read again afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_dictation::platform {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual void write_line(std::string_view line_with_end) = 0;
};

class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  virtual void exit_now() = 0;
};

// What one read of standard input gave: a line (only its first bytes are kept,
// see read_first_line) or the end of input before any line.
struct InputLine {
  bool ended_without_line = false;
  std::string text;       // the first bytes of the line, without its line end
  bool truncated = false;  // the line was longer than what was kept
};

class StandardInput {
 public:
  virtual ~StandardInput() = default;
  virtual void read_line_in_background(std::function<void(InputLine line)> done) = 0;
};

}  // namespace vesk_dictation::platform
