// DecodeReckoning: when the segmenter's whole decodes end, by a fixed
// reckoning of their pace (a busy desktop's), never a measured one, so that
// the same audio always gets the same decisions.
//
// Times are positions in the input, in samples: a decode that takes n
// samples ends n samples of input after it starts. Decodes run one at a time
// on the background decoder in launch order, each from its launch or when
// the one before it ends, whichever is later; a decode forgotten before it
// would start never runs. Once the input has ended the live decoder takes
// decodes too, each launched decode going to whichever decoder ends it
// sooner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace vesk_dictation::segmenting {

// The pace of a whole decode: seconds of decoding per second of audio.
inline constexpr double kDecodeSecondsPerSecond = 0.25;
// The quiet in front of the speech costs the recogniser far less: its own
// voice activity drops most of it before the search.
inline constexpr double kLeadInDecodeSecondsPerSecond = 0.0625;

class DecodeReckoning {
 public:
  using Job = std::uint64_t;

  // The reckoned time of decoding `samples` that begin with `lead_in`
  // samples of quiet, in samples of input that arrive meanwhile.
  static std::uint64_t takes(std::size_t samples, std::size_t lead_in);

  // The input has reached `position`: decodes whose turn has come start.
  void advance(std::uint64_t position);
  std::uint64_t position() const { return position_; }
  // From now on the live decoder takes decodes too.
  void end_input();
  // A decode launched now that takes `takes`.
  void launch(Job job, std::uint64_t takes);
  // The decode's words are not needed: if it has not started, it never runs.
  void forget(Job job);
  // The decode's words are had: its end no longer matters.
  void settled(Job job);
  // When the decode ends; the current position for one not reckoned.
  std::uint64_t end_of(Job job) const;
  // When a decode launched now that takes `takes` would end.
  std::uint64_t end_if_launched(std::uint64_t takes) const;

 private:
  struct Queued {
    Job job = 0;
    std::uint64_t launched = 0;
    std::uint64_t takes = 0;
  };
  // When the background decoder is free of every decode reckoned on it.
  std::uint64_t background_free_after_queue() const;

  std::uint64_t position_ = 0;
  std::deque<Queued> queued_;               // on the background decoder, not started, in launch order
  std::uint64_t background_free_ = 0;       // when its last started decode ends
  std::map<Job, std::uint64_t> ends_;       // when each started decode ends
  std::optional<std::uint64_t> live_free_;  // from the end of the input: when the live decoder is free
};

}  // namespace vesk_dictation::segmenting
