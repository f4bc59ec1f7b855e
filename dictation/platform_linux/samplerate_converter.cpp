// SamplerateConverter: channel mapping, rate conversion and sample kinds.
#include "platform_linux/samplerate_converter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <samplerate.h>

namespace vesk_dictation::linux_layer {
namespace {

// Rejects NaN, infinite, zero or negative rates, zero channels, and more channels than a buffer
// can hold.
bool usable(const platform::AudioFormat& format) {
  return std::isfinite(format.sample_rate) && format.sample_rate > 0 && format.channels > 0 &&
         format.channels <= platform::kMaxBufferChannels;
}

// Float data is used when present; otherwise 16-bit samples are scaled by 1/32768, so -32768
// becomes -1.0.
float sample_at(const platform::PCMBuffer& buffer, std::uint32_t channel, std::uint32_t frame) {
  if (const float* floats = buffer.float_channel_data(channel)) return floats[frame];
  return static_cast<float>(buffer.int16_channel_data(channel)[frame]) / 32768.0f;
}

std::int16_t to_int16(float sample) {
  const float scaled = std::nearbyint(sample * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

// Equal rates need no libsamplerate state. Otherwise the ratio is to/from, so 48000 to 16000 gives
// 1/3, and it is checked by src_is_valid_ratio.
std::shared_ptr<SamplerateConverter> SamplerateConverter::make(const platform::AudioFormat& from,
                                                               const platform::AudioFormat& to) {
  if (!usable(from) || !usable(to)) return nullptr;
  SRC_STATE* state = nullptr;
  if (from.sample_rate != to.sample_rate) {
    const double ratio = to.sample_rate / from.sample_rate;
    if (!src_is_valid_ratio(ratio)) return nullptr;
    int error = 0;
    // The state is sized for the target channel count because channels are mapped before
    // conversion, so pending_ is already in the target layout.
    state = src_new(SRC_SINC_FASTEST, static_cast<int>(to.channels), &error);
    if (state == nullptr) return nullptr;
  }
  return std::shared_ptr<SamplerateConverter>(new SamplerateConverter(from, to, state));
}

SamplerateConverter::SamplerateConverter(const platform::AudioFormat& from, const platform::AudioFormat& to,
                                         SRC_STATE_tag* state)
    : from_(from), to_(to), state_(state) {}

SamplerateConverter::~SamplerateConverter() {
  if (state_ != nullptr) src_delete(state_);
}

// With a 1-channel source and a 2-channel target, std::min maps both target channels to source
// channel 0. With 2 to 1, only source channel 0 is kept.
void SamplerateConverter::append_input(const platform::PCMBuffer& buffer) {
  const std::uint32_t frames = buffer.frame_length();
  const std::size_t start = pending_.size();
  // Each frame appends to_.channels interleaved floats.
  pending_.resize(start + static_cast<std::size_t>(frames) * to_.channels);
  float* out = pending_.data() + start;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (std::uint32_t channel = 0; channel < to_.channels; ++channel) {
      *out++ = sample_at(buffer, std::min(channel, from_.channels - 1), frame);
    }
  }
}

void SamplerateConverter::write_output(platform::PCMBuffer& output, std::size_t frames) {
  // Converted frames are in scratch_ when resampling and in pending_ when copying.
  const float* in = state_ != nullptr ? scratch_.data() : pending_.data();
  for (std::uint32_t channel = 0; channel < to_.channels; ++channel) {
    if (float* floats = output.float_channel_data(channel)) {
      for (std::size_t frame = 0; frame < frames; ++frame) floats[frame] = in[frame * to_.channels + channel];
    } else {
      std::int16_t* integers = output.int16_channel_data(channel);
      for (std::size_t frame = 0; frame < frames; ++frame) integers[frame] = to_int16(in[frame * to_.channels + channel]);
    }
  }
  output.set_frame_length(static_cast<std::uint32_t>(frames));
}

platform::ConverterOutputStatus SamplerateConverter::convert(platform::PCMBuffer& output,
                                                             std::optional<platform::PlatformError>& error,
                                                             const platform::ConverterInputBlock& input) {
  // The length is set to zero first, so every error return leaves an empty output buffer.
  output.set_frame_length(0);
  if (output.format() != to_) {
    error = platform::PlatformError{"The output buffer does not have the converter's format."};
    return platform::ConverterOutputStatus::Error;
  }

  // Take input until the block has nothing more for this call.
  bool end_of_stream = false;
  // Buffers are pulled and appended until the block reports NoDataNow or EndOfStream.
  for (;;) {
    auto status = platform::ConverterInputStatus::NoDataNow;
    auto buffer = input(status);
    if (status == platform::ConverterInputStatus::NoDataNow) break;
    if (status == platform::ConverterInputStatus::EndOfStream) {
      end_of_stream = true;
      break;
    }
    // Only rate and channel count are checked; the sample kind may differ because sample_at reads
    // float or 16-bit data.
    if (!buffer || buffer->format().sample_rate != from_.sample_rate || buffer->format().channels != from_.channels) {
      error = platform::PlatformError{"The captured audio does not have the converter's input format."};
      return platform::ConverterOutputStatus::Error;
    }
    append_input(*buffer);
  }

  const std::size_t pending_frames = pending_.size() / to_.channels;
  const std::size_t capacity = output.frame_capacity();
  std::size_t produced = 0;
  std::size_t consumed = 0;
  if (state_ == nullptr) {
    // The copy path is limited by the output capacity, and the remaining frames stay in pending_
    // for the next call.
    produced = consumed = std::min(pending_frames, capacity);
    write_output(output, produced);
  } else {
    // scratch_ is resized for a full output buffer on each call.
    scratch_.resize(capacity * to_.channels);
    SRC_DATA data{};
    data.data_in = pending_.data();
    data.data_out = scratch_.data();
    data.input_frames = static_cast<long>(pending_frames);
    data.output_frames = static_cast<long>(capacity);
    data.src_ratio = to_.sample_rate / from_.sample_rate;
    // end_of_input tells libsamplerate to flush the frames it still holds.
    data.end_of_input = end_of_stream ? 1 : 0;
    if (const int failure = src_process(state_, &data); failure != 0) {
      error = platform::PlatformError{std::string("Audio conversion failed: ") + src_strerror(failure)};
      return platform::ConverterOutputStatus::Error;
    }
    // The library may use fewer input frames than it was given, for example when the capacity
    // fills first. The unused frames stay pending.
    produced = static_cast<std::size_t>(data.output_frames_gen);
    consumed = static_cast<std::size_t>(data.input_frames_used);
    write_output(output, produced);
  }
  // Only consumed frames are dropped, keeping any leftover input in order for the next call.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed * to_.channels));

  // Output is reported as HaveData even at end of stream, so the caller calls again. EndOfStream
  // comes only on a call that produced nothing.
  if (produced > 0) return platform::ConverterOutputStatus::HaveData;
  return end_of_stream ? platform::ConverterOutputStatus::EndOfStream : platform::ConverterOutputStatus::InputRanDry;
}

}  // namespace vesk_dictation::linux_layer
