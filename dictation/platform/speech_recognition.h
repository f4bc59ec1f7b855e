// The older recognizer interface of on-device speech recognition: a
// recognizer made for a locale, the authorization to use speech recognition,
// and recognition tasks that read one RecognitionRequest.
//
// A task calls its handler any number of times, on a thread of its own, with
// a result, an error or both: partial results carry the whole transcript so
// far; the final result comes after the audio has ended. After cancel() the
// handler is not called again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/locale.h"
#include "platform/platform_error.h"
#include "platform/recognition_request.h"

namespace vesk_dictation::platform {

enum class SpeechAuthorizationStatus { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

struct RecognitionResult {
  std::string formatted_string;  // the best transcription so far, whole
  bool is_final = false;
};

using RecognitionHandler =
    std::function<void(std::optional<RecognitionResult> result, std::optional<PlatformError> error)>;

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool supports_on_device_recognition() = 0;
  virtual bool is_available() = 0;
  virtual std::shared_ptr<RecognitionTask> recognition_task(std::shared_ptr<RecognitionRequest> request,
                                                            RecognitionHandler handler) = 0;
};

class SpeechRecognitionPlatform {
 public:
  virtual ~SpeechRecognitionPlatform() = default;
  // A recognizer for the locale, or null when there is none.
  virtual std::shared_ptr<SpeechRecognizer> make_recognizer(const Locale& locale) = 0;
  // Answers once, on any thread.
  virtual void request_authorization(std::function<void(SpeechAuthorizationStatus status)> answer) = 0;
};

}  // namespace vesk_dictation::platform
