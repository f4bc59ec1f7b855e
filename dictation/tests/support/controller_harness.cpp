// ControllerHarness: wiring of the doubles and event reading.
#include "support/controller_harness.h"

#include <gtest/gtest.h>

namespace vesk_dictation::testing {

ControllerHarness::ControllerHarness() {
  // The analyzer double reports 16 kHz mono Int16, which differs from the fake audio engine's
  // default capture format of 48 kHz Float32 mono.
  engines->analyzer->wanted_format = platform::AudioFormat{platform::SampleFormat::Int16, 16000.0, 1};
}

ControllerHarness::~ControllerHarness() {
  // Pending tasks and completions hold the controller, which holds them.
  queue->discard_pending();
  // The engines' stored completions and callbacks also hold the controller, so both engines drop
  // them, the legacy one included, even when a test used only one.
  engines->analyzer->forget();
  engines->legacy->forget();
}

DictationPlatform ControllerHarness::platform() const {
  return DictationPlatform{queue, clock, microphone, locales, engines, audio, converters, output, process};
}

std::shared_ptr<DesktopDictation> ControllerHarness::controller() {
  // The controller is created on the first call and cached, and platform() is read only then, so a
  // test must replace any double before this first call for the change to take effect.
  if (!dictation_) dictation_ = DesktopDictation::create(platform());
  return dictation_;
}

std::shared_ptr<FakeEngine> ControllerHarness::start_listening() {
  auto dictation = controller();
  // start() is posted rather than called so that it runs as main-queue work; run_ready then runs
  // it and whatever it posts, until the analyzer is left waiting for its preparation.
  queue->post([dictation] { dictation->start(); });
  queue->run_ready();
  engines->analyzer->complete_prepare();
  queue->run_ready();
  EXPECT_EQ(types().back(), "listening");
  return engines->analyzer;
}

// The buffer takes the fake audio engine's current format; if no tap is installed, deliver returns
// false and the buffer is dropped without notice.
void ControllerHarness::capture(float value) { audio->deliver(constant_buffer(audio->format, 2048, value)); }

std::vector<nlohmann::json> ControllerHarness::events() const {
  std::vector<nlohmann::json> parsed;
  for (const auto& line : output->lines) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // Each stored line must end in its only line feed: "{}\n" passes, "{}\n{}\n" fails.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per event";
    parsed.push_back(nlohmann::json::parse(line));
  }
  return parsed;
}

std::vector<std::string> ControllerHarness::types() const {
  std::vector<std::string> names;
  for (const auto& event : events()) names.push_back(event.at("type").get<std::string>());
  return names;
}

std::vector<std::string> ControllerHarness::types_without_levels() const {
  std::vector<std::string> names;
  for (const auto& name : types()) {
    if (name != "level") names.push_back(name);
  }
  return names;
}

nlohmann::json ControllerHarness::last_event() const {
  auto all = events();
  // Empty output gives a null JSON value rather than throwing.
  return all.empty() ? nlohmann::json() : all.back();
}

}  // namespace vesk_dictation::testing
