// PCMBuffer: sample storage of one audio buffer.
#include "platform/pcm_buffer.h"

#include <algorithm>

namespace vesk_dictation::platform {

// Only the sample vector that matches the format's sample kind is allocated, so the accessors for
// the other kind return null; all samples start at zero.
PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t frame_capacity)
    : format_(format), frame_capacity_(frame_capacity) {
  // The count is widened before multiplying. With make_pcm_buffer's limits it is at most 2^24 × 64
  // = 2^30 samples; for example, 2048 frames × 2 channels gives 4096.
  const std::size_t samples = static_cast<std::size_t>(frame_capacity) * format.channels;
  if (format.sample_format == SampleFormat::Float32) {
    floats_.assign(samples, 0.0f);
  } else {
    integers_.assign(samples, 0);
  }
}

// A length above the capacity is clamped: with capacity 2048, set_frame_length(5000) leaves 2048.
void PCMBuffer::set_frame_length(std::uint32_t frames) { frame_length_ = std::min(frames, frame_capacity_); }

float* PCMBuffer::float_channel_data(std::uint32_t channel) {
  if (floats_.empty() || channel >= format_.channels) return nullptr;
  // Channel c starts at c × frame_capacity_, so channel 1 of a 2048-frame buffer starts at offset
  // 2048.
  return floats_.data() + static_cast<std::size_t>(channel) * frame_capacity_;
}

const float* PCMBuffer::float_channel_data(std::uint32_t channel) const {
  // Delegates to the non-const overload, which only computes a pointer and changes nothing.
  return const_cast<PCMBuffer*>(this)->float_channel_data(channel);
}

std::int16_t* PCMBuffer::int16_channel_data(std::uint32_t channel) {
  if (integers_.empty() || channel >= format_.channels) return nullptr;
  return integers_.data() + static_cast<std::size_t>(channel) * frame_capacity_;
}

const std::int16_t* PCMBuffer::int16_channel_data(std::uint32_t channel) const {
  return const_cast<PCMBuffer*>(this)->int16_channel_data(channel);
}

std::shared_ptr<PCMBuffer> make_pcm_buffer(const AudioFormat& format, std::uint32_t frame_capacity) {
  // "> 0" is false for NaN as well, so a NaN rate is refused here.
  if (!(format.sample_rate > 0) || format.channels == 0 || format.channels > kMaxBufferChannels) return nullptr;
  // Every buffer handed out holds at least one frame per channel.
  if (frame_capacity == 0 || frame_capacity > kMaxBufferFrames) return nullptr;
  return std::make_shared<PCMBuffer>(format, frame_capacity);
}

}  // namespace vesk_dictation::platform
