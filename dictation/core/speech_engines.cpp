// FrameworkSpeechEngines: the two real engines over the platform's speech interfaces.
#include "core/speech_engines.h"

#include <utility>

#include "core/analyzer_dictation.h"
#include "core/legacy_dictation.h"

namespace vesk_dictation {

// Keeps the three platform objects so that both engine factories below can hand the same analysis,
// recognition and main-queue instances to every engine they create.
FrameworkSpeechEngines::FrameworkSpeechEngines(std::shared_ptr<platform::SpeechAnalysisPlatform> analysis,
                                               std::shared_ptr<platform::SpeechRecognitionPlatform> recognition,
                                               std::shared_ptr<platform::MainQueue> main_queue)
    : analysis_(std::move(analysis)), recognition_(std::move(recognition)), main_queue_(std::move(main_queue)) {}

// Delegates to the analysis platform's transcriber_available().
bool FrameworkSpeechEngines::analyzer_available() { return analysis_->transcriber_available(); }

void FrameworkSpeechEngines::supported_locale(const platform::Locale& locale,
                                              std::function<void(std::optional<platform::Locale>)> answer) {
  // Forwards the answer callback unchanged, so it may run on any thread, not only the main thread.
  analysis_->supported_locale(locale, std::move(answer));
}

std::shared_ptr<DictationSpeechEngine> FrameworkSpeechEngines::make_analyzer(const platform::Locale& locale) {
  // Analyzer creation has no failure branch; errors surface later through prepare().
  return AnalyzerDictation::create(locale, analysis_, main_queue_);
}

EngineCreation FrameworkSpeechEngines::make_legacy(const platform::Locale& locale) {
  auto created = LegacyDictation::create(locale, recognition_, main_queue_);
  // LegacyDictation::create yields either a DictationFailure or the engine; a failure is rewrapped
  // as EngineError so callers handle one error type.
  if (auto* failure = std::get_if<DictationFailure>(&created)) return EngineError{std::move(*failure)};
  // Upcasts the LegacyDictation pointer to the engine interface.
  return std::shared_ptr<DictationSpeechEngine>(std::get<std::shared_ptr<LegacyDictation>>(std::move(created)));
}

}  // namespace vesk_dictation
