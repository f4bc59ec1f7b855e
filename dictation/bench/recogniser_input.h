// The recogniser's own decode of a whole take, the benchmark's ceiling: the
// take is converted as the program converts it (48 kHz float buffers of 2,048
// frames resampled to 16 kHz 16-bit, then flushed) and decoded in one pass by
// the same recogniser and model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform_linux/sphinx_decoder.h"

namespace vesk_dictation::bench {

// None when the converter failed.
std::optional<std::vector<std::int16_t>> as_recogniser_input(const std::vector<std::int16_t>& samples);

}  // namespace vesk_dictation::bench
