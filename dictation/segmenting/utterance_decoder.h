// UtteranceDecoder: what the segmenter needs of a speech decoder (the
// pocketsphinx decoder in the program, scripted ones in the tests): live
// decoding with voice activity and a running hypothesis, and whole decodes
// of given audio.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk_dictation::segmenting {

class UtteranceDecoder {
 public:
  virtual ~UtteranceDecoder() = default;
  virtual bool start_utterance() = 0;
  virtual bool process(std::span<const std::int16_t> samples) = 0;
  virtual bool in_speech() = 0;
  virtual std::string hypothesis() = 0;
  virtual bool end_utterance() = 0;
  // Depends on `samples` only, whatever the decoder did before.
  virtual std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) = 0;
};

}  // namespace vesk_dictation::segmenting
