// DecodeReckoning: the two decoders' queues, by the fixed pace.
#include "segmenting/decode_reckoning.h"

#include <algorithm>

namespace vesk_dictation::segmenting {

// Quiet is capped at the whole length; e.g. 16000 samples with an 8000-sample lead-in take
// 8000*0.25 + 8000*0.0625 = 2500 samples.
std::uint64_t DecodeReckoning::takes(std::size_t samples, std::size_t lead_in) {
  const auto quiet = static_cast<double>(std::min(lead_in, samples));
  return static_cast<std::uint64_t>((static_cast<double>(samples) - quiet) * kDecodeSecondsPerSecond +
                                    quiet * kLeadInDecodeSecondsPerSecond);
}

void DecodeReckoning::advance(std::uint64_t position) {
  position_ = position;
  // Starts queued decodes strictly in launch order and stops at the first whose start lies beyond
  // the position, since the background decoder runs one at a time.
  while (!queued_.empty()) {
    const Queued& next = queued_.front();
    const std::uint64_t starts = std::max(background_free_, next.launched);
    if (starts > position_) return;
    background_free_ = starts + next.takes;
    ends_[next.job] = background_free_;
    queued_.pop_front();
  }
}

void DecodeReckoning::end_input() { live_free_ = position_; }

void DecodeReckoning::launch(Job job, std::uint64_t takes) {
  // Before end_input the live decoder takes nothing, so every decode queues on the background one.
  if (live_free_) {
    const std::uint64_t on_live = std::max(*live_free_, position_) + takes;
    // The live decoder wins only when it ends strictly sooner; on a tie the decode queues.
    if (on_live < std::max(background_free_after_queue(), position_) + takes) {
      live_free_ = on_live;
      ends_[job] = on_live;
      return;
    }
  }
  queued_.push_back(Queued{job, position_, takes});
  // Lets a decode that can start now start at once and enter ends_.
  advance(position_);
}

void DecodeReckoning::forget(Job job) {
  // A decode already started stays on the background timeline; only its end is dropped.
  std::erase_if(queued_, [job](const Queued& queued) { return queued.job == job; });
  ends_.erase(job);
}

void DecodeReckoning::settled(Job job) { ends_.erase(job); }

std::uint64_t DecodeReckoning::end_of(Job job) const {
  if (const auto found = ends_.find(job); found != ends_.end()) return found->second;
  // A queued decode's end comes from replaying the queue from background_free_.
  std::uint64_t free = background_free_;
  for (const Queued& queued : queued_) {
    free = std::max(free, queued.launched) + queued.takes;
    if (queued.job == job) return free;
  }
  return position_;
}

std::uint64_t DecodeReckoning::background_free_after_queue() const {
  std::uint64_t free = background_free_;
  for (const Queued& queued : queued_) free = std::max(free, queued.launched) + queued.takes;
  return free;
}

std::uint64_t DecodeReckoning::end_if_launched(std::uint64_t takes) const {
  const std::uint64_t on_background = std::max(background_free_after_queue(), position_) + takes;
  if (!live_free_) return on_background;
  // Matches launch's choice without changing any state.
  return std::min(on_background, std::max(*live_free_, position_) + takes);
}

}  // namespace vesk_dictation::segmenting
