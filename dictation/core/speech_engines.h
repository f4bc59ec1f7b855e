// SpeechEngines: how the controller finds and makes its speech engine.
// analyzer_available() and supported_locale() decide whether the analyzer
// engine can serve the user's locale; make_analyzer() and make_legacy() create
// the two engines. FrameworkSpeechEngines makes the real AnalyzerDictation and
// LegacyDictation over the platform's speech interfaces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/speech_engine.h"
#include "platform/locale.h"
#include "platform/main_queue.h"
#include "platform/speech_analysis.h"
#include "platform/speech_recognition.h"

namespace vesk_dictation {

using EngineCreation = std::variant<std::shared_ptr<DictationSpeechEngine>, EngineError>;

class SpeechEngines {
 public:
  virtual ~SpeechEngines() = default;
  virtual bool analyzer_available() = 0;
  // Answers once, on any thread.
  virtual void supported_locale(const platform::Locale& locale,
                                std::function<void(std::optional<platform::Locale>)> answer) = 0;
  virtual std::shared_ptr<DictationSpeechEngine> make_analyzer(const platform::Locale& locale) = 0;
  virtual EngineCreation make_legacy(const platform::Locale& locale) = 0;
};

class FrameworkSpeechEngines final : public SpeechEngines {
 public:
  FrameworkSpeechEngines(std::shared_ptr<platform::SpeechAnalysisPlatform> analysis,
                         std::shared_ptr<platform::SpeechRecognitionPlatform> recognition,
                         std::shared_ptr<platform::MainQueue> main_queue);

  bool analyzer_available() override;
  void supported_locale(const platform::Locale& locale,
                        std::function<void(std::optional<platform::Locale>)> answer) override;
  std::shared_ptr<DictationSpeechEngine> make_analyzer(const platform::Locale& locale) override;
  EngineCreation make_legacy(const platform::Locale& locale) override;

 private:
  std::shared_ptr<platform::SpeechAnalysisPlatform> analysis_;
  std::shared_ptr<platform::SpeechRecognitionPlatform> recognition_;
  std::shared_ptr<platform::MainQueue> main_queue_;
};

}  // namespace vesk_dictation
