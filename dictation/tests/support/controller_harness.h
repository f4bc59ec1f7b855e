// ControllerHarness: one DesktopDictation over the scripted doubles, with
// helpers to drive start-up and to read the events it wrote.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/desktop_dictation.h"
#include "support/fake_engines.h"
#include "support/fake_platform.h"
#include "support/manual_main_queue.h"

namespace vesk_dictation::testing {

struct ControllerHarness {
  ControllerHarness();
  ~ControllerHarness();

  DictationPlatform platform() const;
  // Creates the controller (once) and returns it.
  std::shared_ptr<DesktopDictation> controller();

  // Runs start() through to "listening" with the analyzer engine; returns it.
  std::shared_ptr<FakeEngine> start_listening();
  // Delivers one 2,048-frame captured buffer of constant samples.
  void capture(float value = 0.1f);

  std::vector<nlohmann::json> events() const;
  std::vector<std::string> types() const;
  // The events without "level" events.
  std::vector<std::string> types_without_levels() const;
  nlohmann::json last_event() const;

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
  std::shared_ptr<FakeLocales> locales = std::make_shared<FakeLocales>();
  std::shared_ptr<FakeSpeechEngines> engines = std::make_shared<FakeSpeechEngines>(log);
  std::shared_ptr<FakeAudioEngine> audio = std::make_shared<FakeAudioEngine>(log);
  std::shared_ptr<FakeConverterFactory> converters = std::make_shared<FakeConverterFactory>();
  std::shared_ptr<CapturedOutput> output = std::make_shared<CapturedOutput>();
  std::shared_ptr<FakeProcessExit> process = std::make_shared<FakeProcessExit>(queue, log);

 private:
  std::shared_ptr<DesktopDictation> dictation_;
};

}  // namespace vesk_dictation::testing
