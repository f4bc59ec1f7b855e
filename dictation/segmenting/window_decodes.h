// WindowDecodes: whole decodes of window audio that run beside the live
// decoder (BackgroundDecodes in the program). All calls come from one
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "segmenting/utterance_decoder.h"

namespace vesk_dictation::segmenting {

class WindowDecodes {
 public:
  using Job = std::uint64_t;
  // Lends a decoder that is free for whole decodes; null when it cannot.
  using Lender = std::function<UtteranceDecoder*()>;

  virtual ~WindowDecodes() = default;
  virtual Job launch(std::vector<std::int16_t> samples) = 0;
  // The job's words can be had without waiting.
  virtual bool finished(Job job) = 0;
  // The job's words, none when its decode failed. Jobs that have not started
  // (this one or others) may be decoded by the lent decoder meanwhile, on the
  // calling thread.
  virtual std::optional<std::string> wait(Job job, const Lender& lend) = 0;
  // The job's words are not needed.
  virtual void forget(Job job) = 0;
};

}  // namespace vesk_dictation::segmenting
