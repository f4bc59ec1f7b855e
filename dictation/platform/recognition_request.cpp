// RecognitionRequest: hand-over of captured audio to the recognizer.
#include "platform/recognition_request.h"

#include <utility>

namespace vesk_dictation::platform {

void RecognitionRequest::append_audio_buffer(std::shared_ptr<const PCMBuffer> buffer) {
  {
    std::lock_guard lock(mutex_);
    // Buffers that arrive late from the capture thread are dropped without notice.
    if (ended_ || abandoned_) return;
    buffers_.push_back(std::move(buffer));
  }
  // Notifies after the lock is released, so the woken waiter can take the mutex at once.
  changed_.notify_one();
}

void RecognitionRequest::end_audio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool RecognitionRequest::next(std::shared_ptr<const PCMBuffer>& out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !buffers_.empty() || ended_ || abandoned_; });
  // After end_audio, queued buffers still come out one per call; false comes only with an empty
  // queue or after abandon.
  if (abandoned_ || buffers_.empty()) return false;
  out = std::move(buffers_.front());
  buffers_.pop_front();
  return true;
}

void RecognitionRequest::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    // Clearing releases every held buffer at once, even if no recognizer ever calls next again.
    buffers_.clear();
  }
  changed_.notify_all();
}

bool RecognitionRequest::audio_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace vesk_dictation::platform
