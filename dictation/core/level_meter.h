// microphone_level: the level of one captured buffer as the front end shows
// it, from 0 to 1. It is the root mean square of channel 0 in decibels full
// scale, mapped so that -55 dBFS and below read 0, -5 dBFS and above read 1,
// and -30 dBFS reads 0.5.
#pragma once

#include "platform/pcm_buffer.h"

namespace vesk_dictation {

inline constexpr float kLevelFloorRms = 0.00001f;

double microphone_level(const platform::PCMBuffer& buffer);

}  // namespace vesk_dictation
