// The library's own decodes: one fresh pocketsphinx decoder, one utterance.
#include "harness/library_decode.h"

#include <algorithm>
#include <mutex>

#include <pocketsphinx.h>

namespace vesk_dictation::harness {
namespace {

// The library's set-up and tear-down are not safe to run on several threads at once.
std::mutex loading;

enum class Search { Full, ForwardOnly };

// A freshly loaded decoder with the program's configuration, freed with it.
class FreshDecoder {
 public:
  FreshDecoder(const linux_layer::SphinxModel& model, Search search) {
    std::lock_guard lock(loading);
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic_model.c_str(), "-lm",
                          model.language_model.c_str(), "-dict", model.dictionary.c_str(), "-logfn", "/dev/null",
                          nullptr);
    if (config_ == nullptr) return;
    if (search == Search::ForwardOnly) {
      // No second pass, and the words read from the forward pass, not from a lattice.
      cmd_ln_set_boolean_r(config_, "-fwdflat", FALSE);
      cmd_ln_set_boolean_r(config_, "-bestpath", FALSE);
    }
    decoder_ = ps_init(config_);
  }
  ~FreshDecoder() {
    std::lock_guard lock(loading);
    if (decoder_ != nullptr) ps_free(decoder_);
    if (config_ != nullptr) cmd_ln_free_r(config_);
  }
  FreshDecoder(const FreshDecoder&) = delete;
  FreshDecoder& operator=(const FreshDecoder&) = delete;

  // Decodes one utterance handed over by `process`; none when the library failed.
  template <typename Process>
  std::optional<std::string> utterance(Process process) {
    if (decoder_ == nullptr || ps_start_utt(decoder_) < 0) return std::nullopt;
    const bool decoded = process(decoder_);
    if (ps_end_utt(decoder_) < 0 || !decoded) return std::nullopt;
    const char* text = ps_get_hyp(decoder_, nullptr);
    return text != nullptr ? text : "";
  }

 private:
  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
};

}  // namespace

std::optional<std::string> library_whole_decode(const linux_layer::SphinxModel& model,
                                                std::span<const std::int16_t> samples) {
  FreshDecoder decoder(model, Search::Full);
  return decoder.utterance([&](ps_decoder_t* d) {
    return ps_process_raw(d, samples.data(), samples.size(), FALSE, TRUE) >= 0;
  });
}

std::optional<std::string> library_forward_pass_decode(const linux_layer::SphinxModel& model,
                                                       std::span<const std::int16_t> samples,
                                                       std::size_t buffer_samples) {
  if (buffer_samples == 0) return std::nullopt;
  FreshDecoder decoder(model, Search::ForwardOnly);
  return decoder.utterance([&](ps_decoder_t* d) {
    for (std::size_t at = 0; at < samples.size(); at += buffer_samples) {
      const std::size_t count = std::min(buffer_samples, samples.size() - at);
      if (ps_process_raw(d, samples.data() + at, count, FALSE, FALSE) < 0) return false;
    }
    return true;
  });
}

}  // namespace vesk_dictation::harness
