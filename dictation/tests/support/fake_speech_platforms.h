// Scripted doubles of the two speech interfaces under the real engines: the
// analyzer interface (asset inventory, transcriber, analyzer) and the older
// recognizer interface (recognizer, authorization, tasks). Their completions
// and results are delivered by the test, standing for the platform's threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_analysis.h"
#include "platform/speech_recognition.h"
#include "support/fake_platform.h"

namespace vesk_dictation::testing {

// Keeps the two callbacks of the results loop so that the test can push results and the loop's end
// itself, in place of the platform's thread.
class FakeTranscriber final : public platform::SpeechTranscriber {
 public:
  void read_results(std::function<void(platform::TranscriptionResult)> on_result,
                    std::function<void(std::optional<platform::PlatformError>)> on_end) override {
    // reads counts the results loops started; each call replaces the callbacks kept from the
    // previous one.
    ++reads;
    on_result_ = std::move(on_result);
    on_end_ = std::move(on_end);
  }
  // The stored callback is called directly, so result() and end() must follow read_results().
  void result(std::string text, bool is_final) { on_result_(platform::TranscriptionResult{std::move(text), is_final}); }
  // Passing an error ends the loop with that failure; the default ends it normally.
  void end(std::optional<platform::PlatformError> error = std::nullopt) { on_end_(std::move(error)); }
  int reads = 0;

 private:
  std::function<void(platform::TranscriptionResult)> on_result_;
  std::function<void(std::optional<platform::PlatformError>)> on_end_;
};

// Logs each call in the shared CallLog and keeps each completion, so that the test decides when
// and how preparation, start and finalize complete.
class FakeAnalyzer final : public platform::SpeechAnalyzer {
 public:
  explicit FakeAnalyzer(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  void prepare_to_analyze(const platform::AudioFormat& format, platform::Completion done) override {
    log_->push_back("analyzer.prepare_to_analyze");
    prepared_format = format;
    prepare_done = std::move(done);
  }
  void start(std::shared_ptr<platform::AnalyzerInputStream> stream, platform::Completion done) override {
    log_->push_back("analyzer.start");
    // The stream is kept so that tests can read the queued inputs, count those waiting, or offer
    // to it after a cancel.
    input = std::move(stream);
    start_done = std::move(done);
  }
  void finalize_and_finish_through_end_of_input(platform::Completion done) override {
    log_->push_back("analyzer.finalize");
    finalize_done = std::move(done);
  }
  // Only logged: no completion is kept, so nothing is reported back.
  void cancel_and_finish_now() override { log_->push_back("analyzer.cancel_and_finish_now"); }

  std::optional<platform::AudioFormat> prepared_format;
  std::shared_ptr<platform::AnalyzerInputStream> input;
  // These completions are public and called directly by the test; a later call of the same method
  // replaces the one stored.
  platform::Completion prepare_done, start_done, finalize_done;

 private:
  std::shared_ptr<CallLog> log_;
};

// Stands for a pending asset download; progress() returns the same Progress object on every call,
// so tests can see whether it was cancelled.
class FakeAssetRequest final : public platform::AssetInstallationRequest {
 public:
  explicit FakeAssetRequest(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  std::shared_ptr<platform::Progress> progress() override { return progress_object; }
  void download_and_install(platform::Completion done) override {
    log_->push_back("assets.download");
    download_done = std::move(done);
  }
  std::shared_ptr<platform::Progress> progress_object = std::make_shared<platform::Progress>();
  platform::Completion download_done;

 private:
  std::shared_ptr<CallLog> log_;
};

class FakeAnalysisPlatform final : public platform::SpeechAnalysisPlatform {
 public:
  explicit FakeAnalysisPlatform(std::shared_ptr<CallLog> log)
      : transcriber(std::make_shared<FakeTranscriber>()), analyzer(std::make_shared<FakeAnalyzer>(log)), log_(log) {}

  // An empty request leads the engine to prepare without any download, as the no-download test
  // shows; a test sets a FakeAssetRequest to force one or a PlatformError to fail the inventory.
  platform::AssetRequestAnswer asset_answer = std::shared_ptr<platform::AssetInstallationRequest>();
  // Resetting this to nullopt makes preparation fail with kCannotPrepareRecognition, per the
  // failure cases.
  std::optional<platform::AudioFormat> best_format = platform::AudioFormat{platform::SampleFormat::Int16, 16000.0, 1};
  std::shared_ptr<FakeTranscriber> transcriber;
  std::shared_ptr<FakeAnalyzer> analyzer;
  std::optional<std::string> transcriber_locale;
  platform::SpeechModules analyzer_modules;

  bool transcriber_available() override { return true; }
  void supported_locale(const platform::Locale& locale,
                        std::function<void(std::optional<platform::Locale>)> answer) override {
    // Echoes the asked locale back, so every locale counts as supported unchanged.
    answer(locale);
  }
  std::shared_ptr<platform::SpeechTranscriber> make_transcriber(const platform::Locale& locale) override {
    log_->push_back("make_transcriber");
    // The identifier is kept so tests can check which locale the transcriber got.
    transcriber_locale = locale.identifier;
    return transcriber;
  }
  std::shared_ptr<platform::SpeechAnalyzer> make_analyzer(const platform::SpeechModules& modules) override {
    log_->push_back("make_analyzer");
    // The modules are kept so tests can check that the transcriber is the analyzer's only module.
    analyzer_modules = modules;
    return analyzer;
  }
  void asset_installation_request(const platform::SpeechModules&,
                                  std::function<void(platform::AssetRequestAnswer)> answer) override {
    log_->push_back("assets.request");
    // Answers synchronously, inside the call.
    answer(asset_answer);
  }
  std::optional<platform::AudioFormat> best_available_audio_format(const platform::SpeechModules&) override {
    log_->push_back("analyzer.best_format");
    return best_format;
  }

 private:
  std::shared_ptr<CallLog> log_;
};

// A task that only counts how many times it was cancelled.
class FakeRecognitionTask final : public platform::RecognitionTask {
 public:
  void cancel() override { ++cancels; }
  int cancels = 0;
};

// Keeps the request and handler given to recognition_task so the test can later report results
// through report().
class FakeRecognizer final : public platform::SpeechRecognizer {
 public:
  bool on_device = true;
  bool available = true;
  std::shared_ptr<platform::RecognitionRequest> request;
  platform::RecognitionHandler handler;
  std::shared_ptr<FakeRecognitionTask> task;

  bool supports_on_device_recognition() override { return on_device; }
  bool is_available() override { return available; }
  std::shared_ptr<platform::RecognitionTask> recognition_task(std::shared_ptr<platform::RecognitionRequest> r,
                                                              platform::RecognitionHandler h) override {
    request = std::move(r);
    handler = std::move(h);
    // A fresh task is made on each call, replacing the one kept in this field.
    task = std::make_shared<FakeRecognitionTask>();
    return task;
  }
  // Reports as the framework's thread would.
  void report(std::optional<platform::RecognitionResult> result, std::optional<platform::PlatformError> error) {
    // The stored handler is called directly, so report() must follow recognition_task().
    handler(std::move(result), std::move(error));
  }
};

class FakeRecognitionPlatform final : public platform::SpeechRecognitionPlatform {
 public:
  bool has_recognizer = true;
  platform::SpeechAuthorizationStatus status = platform::SpeechAuthorizationStatus::Authorized;
  std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
  std::vector<std::string> recognizer_locales;
  int authorization_requests = 0;

  std::shared_ptr<platform::SpeechRecognizer> make_recognizer(const platform::Locale& locale) override {
    recognizer_locales.push_back(locale.identifier);
    // Every asked locale is recorded first; has_recognizer set to false returns null instead of
    // the recognizer.
    return has_recognizer ? recognizer : nullptr;
  }
  void request_authorization(std::function<void(platform::SpeechAuthorizationStatus)> answer) override {
    ++authorization_requests;
    // Counts the request, then answers synchronously with the preset status.
    answer(status);
  }
};

}  // namespace vesk_dictation::testing
