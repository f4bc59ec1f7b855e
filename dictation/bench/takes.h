// The takes that bench_dictation_accuracy plays through the program, in three
// sets:
//   plain   everyday sentences without an inner pause, one voice at 120 words
//           a minute, takes that differ only in their dither;
//   paused  sentences that pause for 0.7 to 1 s at a comma, two voices at 130
//           and 150 words a minute, each after two lengths of leading silence;
//   long    a dictation of about 30 seconds (paused sentences one after the
//           other) per voice, for the time from "stop" to "complete".
// Every take is made by espeak-ng and dithered from a fixed seed, so every run
// hears the same samples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/synthetic_speech.h"

namespace vesk_dictation::bench {

inline constexpr double kCaptureRate = 48000;  // what the program asks the device for

struct Take {
  std::string set;
  std::string label;      // voice, leading silence and pause
  std::string reference;  // the words spoken
  std::vector<std::int16_t> samples;  // at the capture rate, leading silence first
  std::string capture_file;
  std::string configuration_file;
};

// Each returns no takes and sets `problem` when espeak-ng fails.
std::vector<Take> plain_takes(unsigned takes_per_sentence, const harness::TemporaryDirectory& directory,
                              std::string& problem);
std::vector<Take> paused_takes(const harness::TemporaryDirectory& directory, std::string& problem);
std::vector<Take> long_takes(const harness::TemporaryDirectory& directory, std::string& problem);

}  // namespace vesk_dictation::bench
