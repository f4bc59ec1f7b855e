// BackgroundDecodes: whole decodes of window audio on a thread of their own,
// beside the live decoder, so that a window's decode starts the moment its
// audio is complete and live decoding never waits for it.
//
// Jobs run one at a time in the order they were launched, on the decoder
// that this object owns. A caller that waits helps, on a decoder it lends
// (the live decoder once the input has ended): a job that has not started
// yet it decodes itself rather than queue behind the worker, and while the
// worker decodes the job waited for, it decodes the newest job still queued.
// Either decoder gives the same words: a whole decode depends on its samples
// only.
//
// The worker thread is detached and keeps its decoder alive itself: dropping
// this object forgets the queued jobs and never waits for a decode in
// progress.
#pragma once

#include <memory>

#include "segmenting/window_decodes.h"

namespace vesk_dictation::linux_layer {

class BackgroundDecodes final : public segmenting::WindowDecodes {
 public:
  explicit BackgroundDecodes(std::unique_ptr<segmenting::UtteranceDecoder> decoder);
  ~BackgroundDecodes() override;
  BackgroundDecodes(const BackgroundDecodes&) = delete;
  BackgroundDecodes& operator=(const BackgroundDecodes&) = delete;

  Job launch(std::vector<std::int16_t> samples) override;
  bool finished(Job job) override;
  std::optional<std::string> wait(Job job, const Lender& lend) override;
  void forget(Job job) override;

  struct Shared;  // state shared with the worker thread

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vesk_dictation::linux_layer
