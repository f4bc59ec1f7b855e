// DictationSpeechEngine: localized description of an engine failure.
#include "core/speech_engine.h"

namespace vesk_dictation {

std::string localized_description(const EngineError& error) {
  if (const auto* failure = std::get_if<DictationFailure>(&error)) return failure->message;
  return std::get<platform::PlatformError>(error).localized_description;
}

}  // namespace vesk_dictation
