// SphinxDecoder: one pocketsphinx decoder over a SphinxModel, used from one
// thread at a time. It takes 16 kHz mono 16-bit audio, tells whether the
// last audio was speech (voice activity), and gives the best hypothesis of
// the current or last utterance. The library's logging is silenced.
//
// The recogniser is given the samples exactly as they come, live and whole:
// noise added to them, even of one least-significant step, costs it words.
//
// Whole decodes always use the model's full search: a forward pass, then a
// flat second pass over the utterance at its end, whose words are read from
// a lattice pass. Live decoding may search in the forward pass alone
// (LiveSearch::ForwardOnly), for words that are only provisional: its words
// read after the end of an utterance are those of the library's forward
// pass, and ending an utterance and reading them take next to nothing, where
// the second pass takes up to half a second of the live thread on a long
// utterance and the lattice pass a tenth of one. Such a decoder holds a
// second search over the same model and language model (some 45 MB).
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

// How a decoder searches when it decodes live.
enum class LiveSearch { Full, ForwardOnly };

class SphinxDecoder final : public segmenting::UtteranceDecoder {
 public:
  // Null when the model cannot be loaded.
  static std::unique_ptr<SphinxDecoder> load(const SphinxModel& model, LiveSearch live = LiveSearch::Full);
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
  SphinxDecoder(ps_decoder_s* decoder, cmd_ln_s* config, int normalisation, const char* live_search)
      : decoder_(decoder), config_(config), whole_normalisation_(normalisation), live_search_(live_search) {}
  // Makes `name` the search of the next utterance.
  bool use_search(const char* name);
  ps_decoder_s* decoder_;
  cmd_ln_s* config_;
  int whole_normalisation_;  // the model's cepstral mean normalisation, as loaded
  const char* live_search_;  // the search of live decoding
  const char* search_ = nullptr;  // the search in use, once chosen
  bool in_utterance_ = false;
};

}  // namespace vesk_dictation::linux_layer
