// AnalyzerInputStream: bounded queue between the capture thread and the analyzer.
#include "platform/analyzer_input_stream.h"

#include <utility>

namespace vesk_dictation::platform {

OfferResult AnalyzerInputStream::offer(AnalyzerInput input) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return OfferResult::Terminated;
    // Full: keep the oldest inputs and drop the new one.
    if (queue_.size() >= capacity_) return OfferResult::Dropped;
    queue_.push_back(std::move(input));
  }
  changed_.notify_one();
  return OfferResult::Enqueued;
}

void AnalyzerInputStream::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool AnalyzerInputStream::next(AnalyzerInput& out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

std::size_t AnalyzerInputStream::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace vesk_dictation::platform
