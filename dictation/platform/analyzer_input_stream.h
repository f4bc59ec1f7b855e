// AnalyzerInputStream: the asynchronous sequence of audio inputs that a speech
// analyzer reads. The producer offers buffers from the capture thread and
// never waits; at most `capacity` inputs wait for the analyzer, and an input
// offered while that many are waiting is dropped (the waiting ones stay).
// After finish() the consumer still receives the queued inputs, then the end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/pcm_buffer.h"

namespace vesk_dictation::platform {

// One input of the analyzer: a buffer of audio in the analyzer's format.
struct AnalyzerInput {
  std::shared_ptr<const PCMBuffer> buffer;
};

enum class OfferResult { Enqueued, Dropped, Terminated };

class AnalyzerInputStream {
 public:
  explicit AnalyzerInputStream(std::size_t capacity) : capacity_(capacity) {}

  // Producer side.
  OfferResult offer(AnalyzerInput input);
  void finish();

  // Consumer side: waits for the next input; false once the stream has
  // finished and every queued input has been taken.
  bool next(AnalyzerInput& out);
  std::size_t waiting() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AnalyzerInput> queue_;
  bool finished_ = false;
};

}  // namespace vesk_dictation::platform
