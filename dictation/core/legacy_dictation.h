// LegacyDictation: the speech engine built on the older recognizer interface.
// One recognition request receives all audio of the dictation in the
// microphone's own format; partial results carry the whole transcript so far
// and the final result, which ends recognition, comes after the audio ends.
// Recognition runs on the device only. The dictation stops after 55 seconds.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "core/speech_engine.h"
#include "platform/main_queue.h"
#include "platform/speech_recognition.h"

namespace vesk_dictation {

class LegacyDictation final : public DictationSpeechEngine, public std::enable_shared_from_this<LegacyDictation> {
 public:
  static constexpr int kLimitSeconds = 55;

  // Fails with the unavailable-language DictationFailure when there is no
  // recognizer for the locale or it cannot recognize on the device.
  static std::variant<std::shared_ptr<LegacyDictation>, DictationFailure> create(
      const platform::Locale& locale, std::shared_ptr<platform::SpeechRecognitionPlatform> platform,
      std::shared_ptr<platform::MainQueue> main_queue);

  std::optional<platform::AudioFormat> format() const override { return std::nullopt; }
  int limit() const override { return limit_; }
  void prepare(EngineCallbacks callbacks, EngineCompletion done) override;
  void feed(std::shared_ptr<const platform::PCMBuffer> buffer) override;
  void finish(EngineCompletion done) override;
  void cancel() override;

  // The request that receives the audio (read by tests).
  const platform::RecognitionRequest& request() const { return *request_; }

  // Constructed through create() only.
  LegacyDictation(std::shared_ptr<platform::SpeechRecognitionPlatform> platform,
                  std::shared_ptr<platform::MainQueue> main_queue);

 private:
  void after_authorization(platform::SpeechAuthorizationStatus status, EngineCallbacks callbacks,
                           EngineCompletion done);
  void handle(std::optional<platform::RecognitionResult> result, std::optional<platform::PlatformError> error);

  const std::shared_ptr<platform::SpeechRecognitionPlatform> platform_;
  const std::shared_ptr<platform::MainQueue> main_queue_;

  std::shared_ptr<platform::SpeechRecognizer> recognizer_;
  std::shared_ptr<platform::RecognitionRequest> request_;
  std::shared_ptr<platform::RecognitionTask> task_;
  int limit_ = kLimitSeconds;

  EngineCallbacks callbacks_;
  bool cancelled_ = false;
};

}  // namespace vesk_dictation
