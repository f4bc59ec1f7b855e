// The recogniser library's own whole decode, the reference for the live test
// of the program's whole decodes and the accuracy benchmark's ceiling:
// pocketsphinx called straight through its C API, not through the program's
// decoder classes. Each decode loads a fresh decoder with the configuration
// the program loads (the model's acoustic model, language model and
// dictionary; the library's defaults otherwise) and decodes the samples as
// one utterance in a single pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform_linux/sphinx_model.h"

namespace vesk_dictation::harness {

// The words of the best hypothesis of 16 kHz samples, separated by single
// spaces; none when the library failed. Safe to call from several threads.
std::optional<std::string> library_whole_decode(const linux_layer::SphinxModel& model,
                                                std::span<const std::int16_t> samples);

}  // namespace vesk_dictation::harness
