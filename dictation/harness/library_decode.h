// The recogniser library's own decodes, the references for the live tests of
// the program's decoders and the accuracy benchmark's ceiling: pocketsphinx
// called straight through its C API, not through the program's decoder
// classes. Each decode loads a fresh decoder with the configuration the
// program loads (the model's acoustic model, language model and dictionary;
// the library's defaults otherwise) and decodes the samples as one utterance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform_linux/sphinx_model.h"

namespace vesk_dictation::harness {

// The words of the best hypothesis of 16 kHz samples decoded in a single
// pass, with the library's full search, separated by single spaces; none when
// the library failed. Safe to call from several threads.
std::optional<std::string> library_whole_decode(const linux_layer::SphinxModel& model,
                                                std::span<const std::int16_t> samples);

// The words of the forward pass alone (the second pass and the lattice pass
// turned off in the configuration) over 16 kHz samples handed over as they
// would come live, in buffers of `buffer_samples`, read after the end of the
// utterance; none when the library failed. Safe to call from several threads.
std::optional<std::string> library_forward_pass_decode(const linux_layer::SphinxModel& model,
                                                       std::span<const std::int16_t> samples,
                                                       std::size_t buffer_samples);

}  // namespace vesk_dictation::harness
