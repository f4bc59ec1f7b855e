// Runs the vesk-dictation program on one take through the ALSA file device
// and collects what the benchmark prints about it.
#pragma once

#include <optional>
#include <string>

#include "bench/takes.h"

namespace vesk_dictation::bench {

struct ProgramRun {
  std::string text;     // "text" of the last event
  std::string problem;  // an "error" event, or a run that went wrong
  std::optional<double> stop_to_end_seconds;  // from writing "stop" to the last event
  std::optional<long> peak_memory_kib;
};

// "stop" goes out a fixed time after "listening": the take's length and its
// `stop_after`.
ProgramRun run_program(const std::string& program, const Take& take);

}  // namespace vesk_dictation::bench
