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

enum class RecognitionTaskHint { Unspecified = 0, Dictation = 1, Search = 2, Confirmation = 3 };

class RecognitionRequest {
 public:
  // Options, set before recognition starts.
  void set_requires_on_device_recognition(bool value) { requires_on_device_recognition_ = value; }
  void set_should_report_partial_results(bool value) { should_report_partial_results_ = value; }
  void set_adds_punctuation(bool value) { adds_punctuation_ = value; }
  void set_task_hint(RecognitionTaskHint hint) { task_hint_ = hint; }
  bool requires_on_device_recognition() const { return requires_on_device_recognition_; }
  bool should_report_partial_results() const { return should_report_partial_results_; }
  bool adds_punctuation() const { return adds_punctuation_; }
  RecognitionTaskHint task_hint() const { return task_hint_; }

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
  bool requires_on_device_recognition_ = false;
  bool should_report_partial_results_ = false;
  bool adds_punctuation_ = false;
  RecognitionTaskHint task_hint_ = RecognitionTaskHint::Unspecified;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const PCMBuffer>> buffers_;
  bool ended_ = false;
  bool abandoned_ = false;
};

}  // namespace vesk_dictation::platform
