// AlsaMicrophoneAccess: microphone access on Linux is the right to open the
// capture device. Access is refused when opening fails for lack of
// permission, and granted otherwise (a missing or busy device shows up later
// as an unusable input format, not as a refusal).
#pragma once

#include <string>

#include "platform/microphone_access.h"
#include "platform_linux/alsa_audio_engine.h"

namespace vesk_dictation::linux_layer {

class AlsaMicrophoneAccess final : public platform::MicrophoneAccess {
 public:
  explicit AlsaMicrophoneAccess(std::string device = kCaptureDevice) : device_(std::move(device)) {}
  void request_access(std::function<void(bool granted)> answer) override;

 private:
  std::string device_;
};

}  // namespace vesk_dictation::linux_layer
