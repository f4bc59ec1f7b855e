// UtteranceSegmenter: turns 16 kHz speech into provisional and final results
// as voice activity opens and closes utterances, and decodes the utterances
// of a sentence together, so that a pause inside a sentence costs nothing
// against decoding the speech whole.
//
// Two decoders work side by side. The live decoder takes every buffer as it
// comes: its voice activity opens and closes utterances, and its words are
// the provisional result. Closed utterances are not final yet: their audio,
// with the pauses between them and half a second of lead-in before the first,
// stays in a window. Once the window holds at least kWindowSamples when an
// utterance closes, and at the end of the input, the second decoder (which
// does nothing else) decodes the whole window in one pass, and that is the
// final result. So the utterances of a sentence are decoded with the words
// around them, a short dictation is decoded whole at the end, and a long one
// in windows of a few seconds cut at pauses, which keeps the decode after the
// end of the input short.
//
// An utterance in which the live decoder found no words is not ended in the
// live decoder: ending it would move the live decoder's running normalisation
// towards background noise and spoil the speech that follows. A window that
// holds nothing but such an utterance is decoded at once (it is most often
// noise, and the whole decode then finds nothing either).
//
// Results after the first committed words start with a space, so that
// appending them reads as text. A window that showed a provisional result
// always gets its final one, even an empty one, so that the provisional words
// are replaced.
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

// Audio kept before the speech of a window begins: 0.5 s at 16 kHz.
inline constexpr std::size_t kLeadInSamples = 8000;
// Voice activity closes an utterance only after half a second without
// speech, so its last quarter second is quiet: that much of it may begin the
// next window's lead-in, never any of its words.
inline constexpr std::size_t kCarriedOverSamples = 4000;
// A window is decoded once it holds this much audio when an utterance closes:
// 4 s at 16 kHz, longer than the first part of most sentences with their
// lead-in and the half second that closes them.
inline constexpr std::size_t kWindowSamples = 64000;

class UtteranceSegmenter {
 public:
  using Report = std::function<void(platform::TranscriptionResult result)>;

  UtteranceSegmenter(UtteranceDecoder& live, UtteranceDecoder& whole, Report report);

  // Each returns false when a decoder failed; the segmenter is then unusable.
  bool begin();
  bool take(std::span<const std::int16_t> samples);
  bool end();

 private:
  bool close_utterance();
  // Decodes the window whole, reports its final words and lets it go.
  bool finish_window();
  void let_window_go();
  void keep_lead_in(std::span<const std::int16_t> samples);
  void show_provisional(const std::string& words);
  void report(const std::string& words, bool is_final);

  UtteranceDecoder& live_;
  UtteranceDecoder& whole_;
  Report report_;
  bool open_ = false;                 // voice activity opened an utterance
  std::vector<std::int16_t> window_;  // audio since the lead-in of the window's first utterance
  std::vector<std::int16_t> lead_in_;  // the latest audio while no window is open
  bool reported_provisional_ = false;
  bool committed_any_ = false;
  std::string window_words_;  // the live decoder's words of the window's closed utterances
  std::string last_provisional_;
};

}  // namespace vesk_dictation::linux_layer
