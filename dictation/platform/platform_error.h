// PlatformError: a failure reported by the platform layer (audio engine,
// speech recognizer, assets), carried with the text that the platform gives
// as its localized description. The dictation shows that text as it is.
#pragma once

#include <string>

namespace vesk_dictation::platform {

struct PlatformError {
  std::string localized_description;
};

}  // namespace vesk_dictation::platform
