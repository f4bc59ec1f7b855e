// UtteranceSegmenter: turns 16 kHz speech into provisional and final results,
// one utterance at a time, as voice activity opens and closes utterances.
//
// Two decoders work side by side. The live decoder takes every buffer as it
// comes: its voice activity opens and closes utterances, and its changing
// hypothesis is reported as the provisional result. When voice activity ends,
// the utterance's audio, kept since half a second before the speech began, is
// decoded again whole by the second decoder (which does nothing else), and
// that is the final result: it depends on the utterance's own audio only, not
// on what came before.
//
// An utterance in which neither decoder found words is not ended in the live
// decoder: ending it would move the live decoder's running normalisation
// towards background noise and spoil the speech that follows. The live
// utterance stays open and only its audio is let go.
//
// Results after the first committed words start with a space, so that
// appending them reads as text. An utterance that showed a provisional result
// always gets its final one, even an empty one, so that the provisional words
// are replaced. At the end of the input the open utterance is finalized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/speech_analysis.h"

namespace vesk_dictation::linux_layer {

// What the segmenter needs of a decoder (SphinxDecoder in the program).
class UtteranceDecoder {
 public:
  virtual ~UtteranceDecoder() = default;
  virtual bool start_utterance() = 0;
  virtual bool process(std::span<const std::int16_t> samples) = 0;
  virtual bool in_speech() = 0;
  virtual std::string hypothesis() = 0;
  virtual bool end_utterance() = 0;
  virtual std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) = 0;
};

// Audio kept before the speech of an utterance begins: 0.5 s at 16 kHz.
inline constexpr std::size_t kLeadInSamples = 8000;
// Voice activity closes an utterance only after half a second without
// speech, so its last quarter second is quiet: that much of it may begin the
// next utterance's lead-in, never any of its words.
inline constexpr std::size_t kCarriedOverSamples = 4000;

class UtteranceSegmenter {
 public:
  using Report = std::function<void(platform::TranscriptionResult result)>;

  UtteranceSegmenter(UtteranceDecoder& live, UtteranceDecoder& whole, Report report);

  // Each returns false when a decoder failed; the segmenter is then unusable.
  bool begin();
  bool take(std::span<const std::int16_t> samples);
  bool end();

 private:
  bool close_utterance(bool at_end);
  void keep_lead_in(std::span<const std::int16_t> samples);
  void report(const std::string& words, bool is_final);

  UtteranceDecoder& live_;
  UtteranceDecoder& whole_;
  Report report_;
  bool open_ = false;                   // voice activity opened an utterance
  std::vector<std::int16_t> utterance_;  // its audio, lead-in first
  std::vector<std::int16_t> lead_in_;    // the latest audio while no utterance is open
  bool reported_provisional_ = false;
  bool committed_any_ = false;
  std::string last_provisional_;
};

}  // namespace vesk_dictation::linux_layer
