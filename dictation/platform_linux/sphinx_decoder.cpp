// SphinxDecoder: pocketsphinx set-up and decoding calls.
#include "platform_linux/sphinx_decoder.h"

#include <mutex>

#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>
#include <pocketsphinx.h>

namespace vesk_dictation::linux_layer {
namespace {

void discard_log(void*, err_lvl_t, const char*, ...) {}

// The library's own search, made at loading: the model's full search.
constexpr const char* kFullSearch = "_default";
// The forward-only search of live decoding, when asked for.
constexpr const char* kForwardOnlySearch = "forward_only";

// The language model that a search's set holds, when it holds exactly one.
// A search made over the set itself would score through a set of a set, which
// gives other words than a search over the model.
ngram_model_t* only_model(ngram_model_t* set) {
  ngram_model_set_iter_t* first = set != nullptr ? ngram_model_set_iter(set) : nullptr;
  if (first == nullptr) return nullptr;
  const char* name = nullptr;
  ngram_model_t* model = ngram_model_set_iter_model(first, &name);
  if (ngram_model_set_iter_t* second = ngram_model_set_iter_next(first)) {
    ngram_model_set_iter_free(second);
    return nullptr;
  }
  return model;
}

}  // namespace

void silence_recognizer_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    err_set_callback(discard_log, nullptr);
    err_set_logfp(nullptr);
  });
}

std::unique_ptr<SphinxDecoder> SphinxDecoder::load(const SphinxModel& model, LiveSearch live) {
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
  bool loaded = features != nullptr;
  if (loaded && live == LiveSearch::ForwardOnly) {
    // A search takes the passes after the forward one from the configuration
    // when it is made: the forward-only one is made with the second pass and
    // the lattice pass turned off, over the full search's language model, and
    // the configuration is put back as it was.
    const bool flat = cmd_ln_boolean_r(config, "-fwdflat") != 0;
    const bool lattice = cmd_ln_boolean_r(config, "-bestpath") != 0;
    cmd_ln_set_boolean_r(config, "-fwdflat", FALSE);
    cmd_ln_set_boolean_r(config, "-bestpath", FALSE);
    ngram_model_t* language_model = only_model(ps_get_lm(decoder, kFullSearch));
    loaded = language_model != nullptr && ps_set_lm(decoder, kForwardOnlySearch, language_model) >= 0;
    cmd_ln_set_boolean_r(config, "-fwdflat", flat ? TRUE : FALSE);
    cmd_ln_set_boolean_r(config, "-bestpath", lattice ? TRUE : FALSE);
  }
  if (!loaded) {
    ps_free(decoder);
    cmd_ln_free_r(config);
    return nullptr;
  }
  const char* live_search = live == LiveSearch::ForwardOnly ? kForwardOnlySearch : kFullSearch;
  return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder, config, features->cmn, live_search));
}

SphinxDecoder::~SphinxDecoder() {
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

bool SphinxDecoder::use_search(const char* name) {
  if (search_ == name) return true;
  if (ps_set_search(decoder_, name) < 0) return false;
  search_ = name;
  return true;
}

bool SphinxDecoder::start_utterance() {
  if (!use_search(live_search_) || ps_start_utt(decoder_) < 0) return false;
  in_utterance_ = true;
  return true;
}

bool SphinxDecoder::process(std::span<const std::int16_t> samples) {
  if (samples.empty()) return true;
  return ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) >= 0;
}

std::optional<std::string> SphinxDecoder::decode_whole(std::span<const std::int16_t> samples) {
  // A new stream forgets the noise level that earlier audio left behind.
  if (in_utterance_ || ps_start_stream(decoder_) < 0) return std::nullopt;
  // Live decoding leaves the library on its running normalisation for good;
  // a whole utterance is normalised as the model was trained.
  ps_get_feat(decoder_)->cmn = static_cast<cmn_type_t>(whole_normalisation_);
  if (!use_search(kFullSearch) || ps_start_utt(decoder_) < 0) return std::nullopt;
  in_utterance_ = true;
  const bool decoded = samples.empty() || ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) >= 0;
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
