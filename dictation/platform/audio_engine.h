// AudioEngine and AudioInputNode: microphone capture. The input node delivers
// captured audio through a tap installed on one of its buses; the tap block
// runs on the engine's capture thread, once per captured buffer, and must not
// wait for other threads.
//
// output_format() tells the format of the microphone before capture starts; a
// format whose sample rate is not positive means there is no usable input.
// start() fails with a PlatformError; stop() ends capture and returns only
// when no tap block is running any more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/pcm_buffer.h"
#include "platform/platform_error.h"

namespace vesk_dictation::platform {

using AudioTapBlock = std::function<void(const std::shared_ptr<const PCMBuffer>& buffer)>;

class AudioInputNode {
 public:
  virtual ~AudioInputNode() = default;
  virtual AudioFormat output_format(std::uint32_t bus) = 0;
  virtual void install_tap(std::uint32_t bus, std::uint32_t buffer_size, const AudioFormat& format,
                           AudioTapBlock block) = 0;
  virtual void remove_tap(std::uint32_t bus) = 0;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  virtual AudioInputNode& input_node() = 0;
  virtual void prepare() = 0;
  virtual std::optional<PlatformError> start() = 0;
  virtual void stop() = 0;
};

}  // namespace vesk_dictation::platform
