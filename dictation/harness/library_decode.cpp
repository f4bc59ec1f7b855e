// The library's own whole decode: one fresh pocketsphinx decoder, one utterance.
#include "harness/library_decode.h"

#include <mutex>

#include <pocketsphinx.h>

namespace vesk_dictation::harness {
namespace {

// The library's set-up and tear-down are not safe to run on several threads at once.
std::mutex loading;

}  // namespace

std::optional<std::string> library_whole_decode(const linux_layer::SphinxModel& model,
                                                std::span<const std::int16_t> samples) {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;
  {
    std::lock_guard lock(loading);
    config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic_model.c_str(), "-lm", model.language_model.c_str(),
                    "-dict", model.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    if (config != nullptr) decoder = ps_init(config);
  }
  std::optional<std::string> words;
  if (decoder != nullptr && ps_start_utt(decoder) >= 0) {
    const bool decoded = ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE) >= 0;
    if (ps_end_utt(decoder) >= 0 && decoded) {
      const char* text = ps_get_hyp(decoder, nullptr);
      words = text != nullptr ? text : "";
    }
  }
  std::lock_guard lock(loading);
  if (decoder != nullptr) ps_free(decoder);
  if (config != nullptr) cmd_ln_free_r(config);
  return words;
}

}  // namespace vesk_dictation::harness
