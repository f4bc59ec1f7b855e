// SphinxDecoder: pocketsphinx set-up and decoding calls.
#include "platform_linux/sphinx_decoder.h"

#include <algorithm>
#include <mutex>

#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <pocketsphinx.h>

namespace vesk_dictation::linux_layer {
namespace {

void discard_log(void*, err_lvl_t, const char*, ...) {}

}  // namespace

std::uint32_t AudioDither::next() {
  // xorshift32: tiny, fast and the same everywhere.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

void AudioDither::apply(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out) {
  out.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The difference of two uniform values in [0, 1): triangular in (-1, 1).
    const std::uint32_t bits = next();
    const int noise = static_cast<int>(bits & 0xffff) - static_cast<int>(bits >> 16);
    // The noise is in 1/65536 of a step; rounded to -1, 0 or +1 steps (the
    // shift of a negative value floors).
    const int step = (noise + 32768) >> 16;
    out[i] = static_cast<std::int16_t>(std::clamp(samples[i] + step, -32768, 32767));
  }
}

void silence_recognizer_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    err_set_callback(discard_log, nullptr);
    err_set_logfp(nullptr);
  });
}

std::unique_ptr<SphinxDecoder> SphinxDecoder::load(const SphinxModel& model) {
  silence_recognizer_logging();
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic_model.c_str(), "-lm",
                                 model.language_model.c_str(), "-dict", model.dictionary.c_str(), "-logfn",
                                 "/dev/null", nullptr);
  if (config == nullptr) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  if (decoder == nullptr) {
    cmd_ln_free_r(config);
    return nullptr;
  }
  feat_t* features = ps_get_feat(decoder);
  if (features == nullptr) {
    ps_free(decoder);
    cmd_ln_free_r(config);
    return nullptr;
  }
  return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder, config, features->cmn));
}

SphinxDecoder::~SphinxDecoder() {
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

bool SphinxDecoder::start_utterance() {
  if (ps_start_utt(decoder_) < 0) return false;
  in_utterance_ = true;
  return true;
}

bool SphinxDecoder::process(std::span<const std::int16_t> samples) {
  if (samples.empty()) return true;
  live_dither_.apply(samples, dithered_);
  return ps_process_raw(decoder_, dithered_.data(), dithered_.size(), FALSE, FALSE) >= 0;
}

std::optional<std::string> SphinxDecoder::decode_whole(std::span<const std::int16_t> samples) {
  // A new stream forgets the noise level that earlier audio left behind.
  if (in_utterance_ || ps_start_stream(decoder_) < 0) return std::nullopt;
  // Live decoding leaves the library on its running normalisation for good;
  // a whole utterance is normalised as the model was trained.
  ps_get_feat(decoder_)->cmn = static_cast<cmn_type_t>(whole_normalisation_);
  if (!start_utterance()) return std::nullopt;
  AudioDither dither;
  dither.apply(samples, dithered_);
  const bool decoded = samples.empty() || ps_process_raw(decoder_, dithered_.data(), dithered_.size(), FALSE, TRUE) >= 0;
  if (!end_utterance() || !decoded) return std::nullopt;
  return hypothesis();
}

bool SphinxDecoder::in_speech() { return ps_get_in_speech(decoder_) != 0; }

std::string SphinxDecoder::hypothesis() {
  const char* text = ps_get_hyp(decoder_, nullptr);
  return text != nullptr ? std::string(text) : std::string();
}

bool SphinxDecoder::end_utterance() {
  if (!in_utterance_) return true;
  in_utterance_ = false;
  return ps_end_utt(decoder_) >= 0;
}

}  // namespace vesk_dictation::linux_layer
