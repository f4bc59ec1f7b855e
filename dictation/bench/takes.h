// The takes that bench_dictation_accuracy plays through the program:
//   plain   everyday sentences without an inner pause;
//   paused  sentences that pause for 0.7 to 1 s at a comma;
//   silent  the plain and the paused sentences in exact digital silence;
//   noisy   the plain and the paused sentences in a noise floor (Gaussian
//           noise of 30 steps, as a quiet microphone's);
//   long    a dictation of about 30 seconds (paused sentences one after the
//           other) per voice, for the time from "stop" to "complete".
// Plain and paused sentences are spoken by every voice (kVoices: a low male
// voice, a fast one and a slow female one whose soft onsets voice activity
// hears late), after 0.3, 0.8, 2 or 4 s of quiet in turn, and each such take
// is played twice: "stop" 0.3 s after its end (before voice activity can
// close the last utterance) and 2 s after it. Every take is made by
// espeak-ng; the plain, paused and long ones are dithered (quiet within one
// step) and the noisy ones get their noise from a fixed seed per take, so
// every run hears the same samples. After a take the device gives digital
// silence, or, for the noisy takes, the noise floor going on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/synthetic_speech.h"

namespace vesk_dictation::bench {

inline constexpr double kCaptureRate = 48000;  // what the program asks the device for

struct Take {
  std::string set;                    // the kind of take and when "stop" comes, e.g. "paused, stop +0.3 s"
  std::string label;                  // voice, leading quiet and pause
  std::string reference;              // the words spoken
  std::vector<std::int16_t> samples;  // at the capture rate, leading quiet first, to the end of the speech
  double stop_after = 0;              // seconds from the end of the samples to "stop"
  std::string capture_file;
  std::string configuration_file;
};

// Each returns no takes and sets `problem` when espeak-ng fails.
std::vector<Take> plain_takes(const harness::TemporaryDirectory& directory, std::string& problem);
std::vector<Take> paused_takes(const harness::TemporaryDirectory& directory, std::string& problem);
std::vector<Take> silent_takes(const harness::TemporaryDirectory& directory, std::string& problem);
std::vector<Take> noisy_takes(const harness::TemporaryDirectory& directory, std::string& problem);
std::vector<Take> long_takes(const harness::TemporaryDirectory& directory, std::string& problem);

}  // namespace vesk_dictation::bench
