// RecognitionRequest: the one request of the older recognizer interface that
// receives all audio of a dictation. The capture thread appends buffers while
// the main thread may end the audio; the recognizer takes the buffers in
// order. Appending never waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/pcm_buffer.h"

namespace vesk_dictation::platform {

class RecognitionRequest {
 public:
  // Whether words are reported as they come, not only at the end; set
  // before recognition starts.
  void set_should_report_partial_results(bool value) { should_report_partial_results_ = value; }
  bool should_report_partial_results() const { return should_report_partial_results_; }

  // Producer side. Buffers appended after end_audio() are ignored.
  void append_audio_buffer(std::shared_ptr<const PCMBuffer> buffer);
  void end_audio();

  // Recognizer side: waits for the next buffer; false once the audio has
  // ended and every buffer has been taken, or once abandon() was called.
  bool next(std::shared_ptr<const PCMBuffer>& out);
  // Wakes and releases a waiting recognizer for good.
  void abandon();
  bool audio_ended() const;

 private:
  bool should_report_partial_results_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const PCMBuffer>> buffers_;
  bool ended_ = false;
  bool abandoned_ = false;
};

}  // namespace vesk_dictation::platform
