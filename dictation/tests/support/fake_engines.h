// Scripted doubles of the speech side for the controller: FakeEngine, a
// DictationSpeechEngine whose preparation and finish complete when the test
// says, and FakeSpeechEngines, which answers the engine choice and hands out
// fake engines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/speech_engines.h"
#include "support/fake_platform.h"

namespace vesk_dictation::testing {

class FakeEngine final : public DictationSpeechEngine {
 public:
  FakeEngine(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {}

  std::optional<platform::AudioFormat> wanted_format;
  int limit_seconds = 120;

  std::optional<platform::AudioFormat> format() const override { return wanted_format; }
  int limit() const override { return limit_seconds; }
  void prepare(EngineCallbacks engine_callbacks, EngineCompletion done) override {
    log_->push_back(name_ + ".prepare");
    callbacks = std::move(engine_callbacks);
    prepared_ = std::move(done);
  }
  void feed(std::shared_ptr<const platform::PCMBuffer> buffer) override { fed.push_back(std::move(buffer)); }
  void finish(EngineCompletion done) override {
    log_->push_back(name_ + ".finish");
    finished_ = std::move(done);
  }
  void cancel() override { log_->push_back(name_ + ".cancel"); }

  // The test completes the engine's asynchronous operations (on the main thread).
  void complete_prepare(std::optional<EngineError> error = std::nullopt) {
    auto done = std::move(prepared_);
    prepared_ = nullptr;
    if (done) done(std::move(error));
  }
  void complete_finish(std::optional<EngineError> error = std::nullopt) {
    auto done = std::move(finished_);
    finished_ = nullptr;
    if (done) done(std::move(error));
  }
  bool preparing() const { return static_cast<bool>(prepared_); }
  // Drops the completions still held (they hold the controller, which holds
  // this engine), so that a test lets everything go at its end.
  void forget() {
    prepared_ = nullptr;
    finished_ = nullptr;
    callbacks = EngineCallbacks{};
  }

  EngineCallbacks callbacks;
  std::vector<std::shared_ptr<const platform::PCMBuffer>> fed;

 private:
  std::string name_;
  std::shared_ptr<CallLog> log_;
  EngineCompletion prepared_;
  EngineCompletion finished_;
};

class FakeSpeechEngines final : public SpeechEngines {
 public:
  explicit FakeSpeechEngines(std::shared_ptr<CallLog> log)
      : analyzer(std::make_shared<FakeEngine>("analyzer", log)),
        legacy(std::make_shared<FakeEngine>("legacy", log)),
        log_(std::move(log)) {
    legacy->limit_seconds = 55;
  }

  bool available = true;                                   // the analyzer interface exists
  std::optional<platform::Locale> supported = platform::Locale{"en_US"};
  std::optional<EngineError> legacy_failure;               // creation of the legacy engine fails
  std::shared_ptr<FakeEngine> analyzer;
  std::shared_ptr<FakeEngine> legacy;
  std::vector<std::string> asked_locales;                  // supported_locale() questions

  bool analyzer_available() override { return available; }
  void supported_locale(const platform::Locale& locale,
                        std::function<void(std::optional<platform::Locale>)> answer) override {
    asked_locales.push_back(locale.identifier);
    answer(supported);
  }
  std::shared_ptr<DictationSpeechEngine> make_analyzer(const platform::Locale& locale) override {
    log_->push_back("make_analyzer:" + locale.identifier);
    return analyzer;
  }
  EngineCreation make_legacy(const platform::Locale& locale) override {
    log_->push_back("make_legacy:" + locale.identifier);
    if (legacy_failure) return *legacy_failure;
    return std::shared_ptr<DictationSpeechEngine>(legacy);
  }

 private:
  std::shared_ptr<CallLog> log_;
};

}  // namespace vesk_dictation::testing
