// Scripted doubles of the platform layer: the converter and buffer helpers.
#include "support/fake_platform.h"

#include <cmath>

namespace vesk_dictation::testing {

// Pulls input from the block as a real converter would, up to 16 buffers per call, records the
// output capacity and the count handed over, then answers according to mode.
platform::ConverterOutputStatus FakeConverter::convert(platform::PCMBuffer& output,
                                                       std::optional<platform::PlatformError>& error,
                                                       const platform::ConverterInputBlock& input) {
  output_capacities.push_back(output.frame_capacity());
  int handed = 0;
  std::uint32_t frames_in = 0;
  // Starting from the output rate keeps the ratio at 1 when no buffer arrives, so frames_in of 0
  // yields 0 frames.
  double rate_in = output.format().sample_rate;
  for (int call = 0; call < 16; ++call) {
    auto status = platform::ConverterInputStatus::NoDataNow;
    auto buffer = input(status);
    // NoDataNow is preset, so a block that leaves status untouched counts as having no data.
    if (status != platform::ConverterInputStatus::HaveData) break;
    ++handed;
    frames_in += buffer->frame_length();
    // Only the last buffer's rate is kept and used for all frames_in.
    rate_in = buffer->format().sample_rate;
  }
  buffers_per_call.push_back(handed);
  switch (mode) {
    case Mode::Fail:
      error = platform::PlatformError{"conversion failed"};
      return platform::ConverterOutputStatus::Error;
    case Mode::NoFrames:
      output.set_frame_length(0);
      return platform::ConverterOutputStatus::InputRanDry;
    case Mode::Resample:
      break;
  }
  // One 2048-frame buffer at 48000 Hz into 16000 Hz output gives floor(2048 × 16000 / 48000) =
  // floor(682.67) = 682 frames.
  const auto frames = static_cast<std::uint32_t>(std::floor(frames_in * output.format().sample_rate / rate_in));
  output.set_frame_length(frames);
  return platform::ConverterOutputStatus::HaveData;
}

std::shared_ptr<platform::PCMBuffer> constant_buffer(const platform::AudioFormat& format, std::uint32_t frames,
                                                     float value) {
  auto buffer = platform::make_pcm_buffer(format, frames);
  for (std::uint32_t channel = 0; channel < format.channels; ++channel) {
    // A channel for which float_channel_data gives no pointer keeps its contents, yet the frame
    // length is still set below.
    if (float* samples = buffer->float_channel_data(channel)) {
      for (std::uint32_t i = 0; i < frames; ++i) samples[i] = value;
    }
  }
  buffer->set_frame_length(frames);
  return buffer;
}

}  // namespace vesk_dictation::testing
