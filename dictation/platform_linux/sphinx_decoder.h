// SphinxDecoder: one pocketsphinx decoder over a SphinxModel, used from one
// thread at a time. It takes 16 kHz mono 16-bit audio, tells whether the
// last audio was speech (voice activity), and gives the best hypothesis of
// the current or last utterance. The library's logging is silenced.
//
// The recogniser is given the samples exactly as they come, live and whole:
// noise added to them, even of one least-significant step, costs it words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/pcm_buffer.h"
#include "platform_linux/sphinx_model.h"
#include "segmenting/utterance_decoder.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace vesk_dictation::linux_layer {

// The audio format the decoder takes.
inline constexpr platform::AudioFormat kDecoderFormat{platform::SampleFormat::Int16, 16000.0, 1};

// Silences the recognizer library's own logging; safe to call repeatedly.
void silence_recognizer_logging();

class SphinxDecoder final : public segmenting::UtteranceDecoder {
 public:
  // Null when the model cannot be loaded.
  static std::unique_ptr<SphinxDecoder> load(const SphinxModel& model);
  ~SphinxDecoder() override;
  SphinxDecoder(const SphinxDecoder&) = delete;
  SphinxDecoder& operator=(const SphinxDecoder&) = delete;

  bool start_utterance() override;
  // Decodes samples as they come (live): normalisation follows the running
  // estimate that earlier utterances left behind.
  bool process(std::span<const std::int16_t> samples) override;
  bool in_speech() override;
  // The words of the best hypothesis, separated by single spaces.
  std::string hypothesis() override;
  bool end_utterance() override;
  // Decodes `samples` as one complete utterance in a single pass, in a new
  // stream (no noise level carried over) and normalised over the utterance
  // itself, as the model asks: the words are those of a freshly loaded
  // decoder's single whole decode of these samples, whatever this decoder did
  // before (live decoding switches the library to a running normalisation,
  // which this switches back). Starts and ends the utterance itself; none
  // when decoding failed.
  std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) override;

 private:
  SphinxDecoder(ps_decoder_s* decoder, cmd_ln_s* config, int normalisation)
      : decoder_(decoder), config_(config), whole_normalisation_(normalisation) {}
  ps_decoder_s* decoder_;
  cmd_ln_s* config_;
  int whole_normalisation_;  // the model's cepstral mean normalisation, as loaded
  bool in_utterance_ = false;
};

}  // namespace vesk_dictation::linux_layer
