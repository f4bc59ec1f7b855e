// Progress: the progress of a running download of speech-language assets.
// The dictation only hands it on and may cancel it.
#pragma once

#include <atomic>

namespace vesk_dictation::platform {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void cancel() { cancelled_ = true; }
  bool is_cancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace vesk_dictation::platform
