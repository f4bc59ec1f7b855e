// LegacyDictation: creation, authorization, the result handler, finish and cancel.
#include "core/legacy_dictation.h"

#include <string>
#include <utility>

#include "core/messages.h"

namespace vesk_dictation {

LegacyDictation::LegacyDictation(std::shared_ptr<platform::SpeechRecognitionPlatform> platform,
                                 std::shared_ptr<platform::MainQueue> main_queue)
    : platform_(std::move(platform)), main_queue_(std::move(main_queue)) {}

std::variant<std::shared_ptr<LegacyDictation>, DictationFailure> LegacyDictation::create(
    const platform::Locale& locale, std::shared_ptr<platform::SpeechRecognitionPlatform> platform,
    std::shared_ptr<platform::MainQueue> main_queue) {
  // One request carries all the audio; recognition starts in prepare().
  auto engine = std::make_shared<LegacyDictation>(std::move(platform), std::move(main_queue));
  engine->request_ = std::make_shared<platform::RecognitionRequest>();
  // Audio never leaves the device: a recognizer that cannot work on it is
  // as good as none.
  auto recognizer = engine->platform_->make_recognizer(locale);
  if (!recognizer || !recognizer->supports_on_device_recognition()) {
    return DictationFailure{std::string(messages::kLanguageUnavailable), true};
  }
  engine->recognizer_ = std::move(recognizer);
  // Words are shown as they come, not only at the end.
  engine->request_->set_should_report_partial_results(true);
  return engine;
}

void LegacyDictation::prepare(EngineCallbacks callbacks, EngineCompletion done) {
  // Speech recognition needs the user's authorization; its answer is
  // handled on the main thread.
  std::weak_ptr<LegacyDictation> weak = weak_from_this();
  auto queue = main_queue_;
  platform_->request_authorization([weak, queue, callbacks = std::move(callbacks),
                                    done = std::move(done)](platform::SpeechAuthorizationStatus status) mutable {
    queue->post([weak, status, callbacks = std::move(callbacks), done = std::move(done)]() mutable {
      if (auto self = weak.lock()) self->after_authorization(status, std::move(callbacks), std::move(done));
    });
  });
}

void LegacyDictation::after_authorization(platform::SpeechAuthorizationStatus status, EngineCallbacks callbacks,
                                          EngineCompletion done) {
  // A cancel while authorization was asked for ends preparation here.
  if (cancelled_) {
    done(platform::PlatformError{"Speech recognition preparation was cancelled."});
    return;
  }
  // Anything but authorized (not determined, denied, restricted).
  if (status != platform::SpeechAuthorizationStatus::Authorized) {
    done(DictationFailure{std::string(messages::kAllowSpeechRecognition), true});
    return;
  }
  // The recognizer must be available (its model installed).
  if (!recognizer_->is_available()) {
    done(DictationFailure{std::string(messages::kRecognitionNotReady), true});
    return;
  }
  // Recognition of the request starts now; audio is fed as it is captured.
  callbacks_ = std::move(callbacks);
  std::weak_ptr<LegacyDictation> weak = weak_from_this();
  auto queue = main_queue_;
  task_ = recognizer_->recognition_task(
      request_, [weak, queue](std::optional<platform::RecognitionResult> result,
                              std::optional<platform::PlatformError> error) {
        // Framework thread: only hand the call to the main thread.
        queue->post([weak, result = std::move(result), error = std::move(error)]() mutable {
          if (auto self = weak.lock()) self->handle(std::move(result), std::move(error));
        });
      });
  done(std::nullopt);
}

void LegacyDictation::handle(std::optional<platform::RecognitionResult> result,
                             std::optional<platform::PlatformError> error) {
  // Recognition was abandoned: nothing more is reported.
  if (cancelled_) return;
  if (result) {
    if (callbacks_.on_text) callbacks_.on_text(result->formatted_string);
    if (result->is_final) {
      if (callbacks_.on_end) callbacks_.on_end(std::nullopt);
      return;
    }
  }
  if (error && callbacks_.on_end) callbacks_.on_end(EngineError{*error});
}

void LegacyDictation::feed(std::shared_ptr<const platform::PCMBuffer> buffer) {
  request_->append_audio_buffer(std::move(buffer));
}

void LegacyDictation::finish(EngineCompletion done) {
  // The last words arrive later through the handler, whose final result ends
  // recognition. finish() itself never fails.
  request_->end_audio();
  done(std::nullopt);
}

void LegacyDictation::cancel() {
  cancelled_ = true;
  request_->end_audio();
  if (task_) task_->cancel();
  task_.reset();
}

}  // namespace vesk_dictation
