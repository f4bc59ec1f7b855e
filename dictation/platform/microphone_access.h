// MicrophoneAccess: asks whether this process may record from the microphone.
// The answer arrives once, on any thread.
#pragma once

#include <functional>

namespace vesk_dictation::platform {

class MicrophoneAccess {
 public:
  virtual ~MicrophoneAccess() = default;
  virtual void request_access(std::function<void(bool granted)> answer) = 0;
};

}  // namespace vesk_dictation::platform
