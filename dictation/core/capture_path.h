// CapturePath: what happens to every buffer that the microphone tap delivers,
// on the capture thread. The buffer is converted once into the engine's
// format and fed to the engine; at most once per 0.08 seconds the level of
// the captured (unconverted) buffer is reported. A failed conversion is
// reported instead of feeding. Reports are handed over through callbacks that
// post to the main thread; the path never writes output and never waits.
//
// The path uses only the state it was given when the tap was installed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/speech_engine.h"
#include "platform/audio_converter.h"
#include "platform/clock.h"
#include "platform/pcm_buffer.h"

namespace vesk_dictation {

inline constexpr std::chrono::milliseconds kLevelInterval{80};
inline constexpr std::uint32_t kExtraOutputFrames = 32;

// Frames of the output buffer for `frames` captured frames: the resampled
// count rounded up, plus 32. None when that does not fit a 32-bit count.
std::optional<std::uint32_t> output_capacity(std::uint32_t frames, double input_rate, double target_rate);

class CapturePath {
 public:
  struct Reports {
    std::function<void()> conversion_failed;  // posts the failure to the main thread
    std::function<void(double level)> level;  // posts a "level" event to the main thread
  };

  CapturePath(platform::AudioFormat input_format, platform::AudioFormat target_format,
              std::shared_ptr<platform::AudioConverter> converter, std::shared_ptr<DictationSpeechEngine> engine,
              std::shared_ptr<platform::Clock> clock, std::chrono::steady_clock::time_point last_level,
              Reports reports);

  void handle(const std::shared_ptr<const platform::PCMBuffer>& captured);

 private:
  const platform::AudioFormat input_format_;
  const platform::AudioFormat target_format_;
  const std::shared_ptr<platform::AudioConverter> converter_;
  const std::shared_ptr<DictationSpeechEngine> engine_;
  const std::shared_ptr<platform::Clock> clock_;
  std::chrono::steady_clock::time_point last_level_;
  const Reports reports_;
};

}  // namespace vesk_dictation
