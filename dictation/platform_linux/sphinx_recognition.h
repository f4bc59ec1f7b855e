// The older recognizer interface of the Linux layer, over pocketsphinx.
//
// A recognizer exists for English locales only and always recognizes on the
// device. Speech recognition is authorized unless the installed model may
// not be read, and the recognizer is available when the model is installed.
// A recognition task treats the whole capture as one utterance: it converts
// each appended buffer to the decoder's format, reports the hypothesis so
// far as a partial result whenever it changes, and after the audio has ended
// reports the final result. The task's thread is detached and keeps what it
// uses alive; after cancel() its handler is not called again.
#pragma once

#include <memory>

#include "platform/speech_recognition.h"
#include "platform_linux/sphinx_model.h"

namespace vesk_dictation::linux_layer {

class SphinxRecognizer final : public platform::SpeechRecognizer {
 public:
  explicit SphinxRecognizer(SphinxModel model) : model_(std::move(model)) {}

  bool supports_on_device_recognition() override { return true; }
  bool is_available() override;
  std::shared_ptr<platform::RecognitionTask> recognition_task(std::shared_ptr<platform::RecognitionRequest> request,
                                                              platform::RecognitionHandler handler) override;

 private:
  SphinxModel model_;
};

class SphinxRecognitionPlatform final : public platform::SpeechRecognitionPlatform {
 public:
  explicit SphinxRecognitionPlatform(SphinxModel model) : model_(std::move(model)) {}

  std::shared_ptr<platform::SpeechRecognizer> make_recognizer(const platform::Locale& locale) override;
  void request_authorization(std::function<void(platform::SpeechAuthorizationStatus)> answer) override;

 private:
  SphinxModel model_;
};

}  // namespace vesk_dictation::linux_layer
