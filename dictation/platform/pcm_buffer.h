// AudioFormat and PCMBuffer: the audio formats and sample buffers that travel
// between the audio engine, the converter and the speech engines.
//
// Every buffer keeps its channels apart (one sample array per channel), in
// 32-bit float or 16-bit integer samples. A buffer has a fixed frame capacity
// chosen when it is made and a frame length (the frames that hold audio).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vesk_dictation::platform {

enum class SampleFormat { Float32, Int16 };

struct AudioFormat {
  SampleFormat sample_format = SampleFormat::Float32;
  double sample_rate = 0;
  std::uint32_t channels = 0;

  bool operator==(const AudioFormat&) const = default;
};

// The largest buffer that make_pcm_buffer agrees to allocate, per channel and
// in channels: far above any real capture period, low enough that a computed
// capacity can never turn into an enormous allocation.
inline constexpr std::uint32_t kMaxBufferFrames = 1u << 24;
inline constexpr std::uint32_t kMaxBufferChannels = 64;

class PCMBuffer {
 public:
  PCMBuffer(const AudioFormat& format, std::uint32_t frame_capacity);

  const AudioFormat& format() const { return format_; }
  std::uint32_t frame_capacity() const { return frame_capacity_; }
  std::uint32_t frame_length() const { return frame_length_; }
  // Sets the number of valid frames, at most the capacity.
  void set_frame_length(std::uint32_t frames);

  // The samples of one channel, or null when the buffer does not hold samples
  // of that kind or has no such channel.
  float* float_channel_data(std::uint32_t channel);
  const float* float_channel_data(std::uint32_t channel) const;
  std::int16_t* int16_channel_data(std::uint32_t channel);
  const std::int16_t* int16_channel_data(std::uint32_t channel) const;

 private:
  AudioFormat format_;
  std::uint32_t frame_capacity_;
  std::uint32_t frame_length_ = 0;
  std::vector<float> floats_;         // channel-major, frame_capacity_ per channel
  std::vector<std::int16_t> integers_;
};

// Makes an empty buffer, or gives null when the format is not usable (no
// positive sample rate, no channels) or the capacity is 0 or too large.
std::shared_ptr<PCMBuffer> make_pcm_buffer(const AudioFormat& format, std::uint32_t frame_capacity);

}  // namespace vesk_dictation::platform
