// microphone_level: rms of channel 0 mapped onto 0..1.
#include "core/level_meter.h"

#include <cmath>

namespace vesk_dictation {

double microphone_level(const platform::PCMBuffer& buffer) {
  float rms = kLevelFloorRms;
  const float* samples = buffer.float_channel_data(0);
  const std::uint32_t frames = buffer.frame_length();
  if (samples != nullptr && frames > 0) {
    // Single precision throughout, accumulated from the first sample to the last.
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < frames; ++i) sum += samples[i] * samples[i];
    rms = std::sqrt(sum / static_cast<float>(frames));
    if (rms < kLevelFloorRms) rms = kLevelFloorRms;
  }
  const double level = (20.0 * std::log10(static_cast<double>(rms)) + 55.0) / 50.0;
  // A NaN sample makes the level NaN; it reads as silence.
  if (std::isnan(level)) return 0.0;
  if (level < 0.0) return 0.0;
  if (level > 1.0) return 1.0;
  return level;
}

}  // namespace vesk_dictation
