// Converting a take as the program does, for the ceiling's decode.
#include "bench/recogniser_input.h"

#include <algorithm>
#include <memory>

#include "platform_linux/samplerate_converter.h"

namespace vesk_dictation::bench {
namespace {

// Matches the float rate that `as_recogniser_input` builds its capture buffers at, so the
// converter resamples from the same rate as the program's input.
constexpr double kCaptureRate = 48000;          // what the program asks the device for
constexpr std::uint32_t kCaptureFrames = 2048;  // the program's tap buffers

// Converts one buffer (or flushes the converter when it is null) onto `out`.
bool convert(platform::AudioConverter& converter, const std::shared_ptr<const platform::PCMBuffer>& buffer,
             std::vector<std::int16_t>& out) {
  // Takes output buffers of up to `kCaptureFrames` frames each, one per pass, appending each one's
  // frames to `out`.
  for (;;) {
    auto output = platform::make_pcm_buffer(linux_layer::kDecoderFormat, kCaptureFrames);
    if (!output) return false;
    std::optional<platform::PlatformError> error;
    bool handed_over = false;
    // The callback hands `buffer` over only once and reports `NoDataNow` after that, so the
    // converter never reads the same samples twice; a null `buffer` reports end of stream instead.
    const auto status = converter.convert(*output, error, [&](platform::ConverterInputStatus& input) {
      if (!buffer) {
        input = platform::ConverterInputStatus::EndOfStream;
        return std::shared_ptr<const platform::PCMBuffer>();
      }
      input = handed_over ? platform::ConverterInputStatus::NoDataNow : platform::ConverterInputStatus::HaveData;
      auto given = handed_over ? nullptr : buffer;
      handed_over = true;
      return given;
    });
    if (status == platform::ConverterOutputStatus::Error || error) return false;
    const std::int16_t* data = output->int16_channel_data(0);
    out.insert(out.end(), data, data + output->frame_length());
    // With a real buffer, one pass is enough; when flushing, the loop keeps draining until the
    // converter returns an empty buffer.
    if (output->frame_length() == 0 || buffer) return true;
  }
}

}  // namespace

std::optional<std::vector<std::int16_t>> as_recogniser_input(const std::vector<std::int16_t>& samples) {
  const platform::AudioFormat capture{platform::SampleFormat::Float32, kCaptureRate, 1};
  auto converter = linux_layer::SamplerateConverter::make(capture, linux_layer::kDecoderFormat);
  if (!converter) return std::nullopt;
  std::vector<std::int16_t> out;
  // The samples go in chunks of `kCaptureFrames`: for example, 5000 samples give chunks of 2048,
  // 2048 and 904 frames.
  for (std::size_t at = 0; at < samples.size(); at += kCaptureFrames) {
    const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(kCaptureFrames, samples.size() - at));
    auto buffer = platform::make_pcm_buffer(capture, frames);
    if (!buffer) return std::nullopt;
    // Scales 16-bit samples to floats, so -32768 becomes -1.0 and 32767 just under 1.0.
    for (std::uint32_t i = 0; i < frames; ++i) buffer->float_channel_data(0)[i] = samples[at + i] / 32768.0f;
    buffer->set_frame_length(frames);
    if (!convert(*converter, buffer, out)) return std::nullopt;
  }
  // The final flush returns output the converter still holds after the last chunk; without it, the
  // end of the take would be lost.
  if (!convert(*converter, nullptr, out)) return std::nullopt;
  return out;
}

}  // namespace vesk_dictation::bench
