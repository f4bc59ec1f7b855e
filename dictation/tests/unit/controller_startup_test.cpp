// DesktopDictation start-up: microphone, locale, engine choice, preparation,
// formats and the start of capture, each failure with its message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/messages.h"
#include "support/controller_harness.h"

namespace vesk_dictation {
namespace {

using namespace std::chrono_literals;
using testing::ControllerHarness;
using ::testing::ElementsAre;

// The controller exists from process start. The preparing event reports 250 ms since then. The
// listening event restarts elapsed time at 0, although 1,450 ms have passed.
TEST(ControllerStartup, GoesFromPreparingToListeningWithTheAnalyzerEngine) {
  ControllerHarness h;
  h.controller();
  h.clock->advance(250ms);  // time between process start and start()
  // start() runs as a posted task, so run_ready is what delivers it.
  h.queue->post([d = h.controller()] { d->start(); });
  h.queue->run_ready();
  h.clock->advance(1200ms);  // preparation takes a while
  // Preparation ends asynchronously. Tap installation and the audio start come only after it
  // completes, as the log order shows.
  h.engines->analyzer->complete_prepare();
  h.queue->run_ready();

  auto events = h.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (nlohmann::json{{"type", "preparing"}, {"text", ""}, {"maxSeconds", 120}, {"elapsedMillis", 250}}));
  EXPECT_EQ(events[1], (nlohmann::json{{"type", "listening"}, {"text", ""}, {"maxSeconds", 120}, {"elapsedMillis", 0},
                                       {"locale", "en-US"}}));
  EXPECT_THAT(*h.log, ElementsAre("make_analyzer:en_US", "analyzer.prepare", "audio.install_tap", "audio.prepare",
                                  "audio.start"));
  // The tap: bus 0, 2,048 frames, the microphone's format; converted to the engine's format.
  EXPECT_EQ(h.audio->asked_bus, 0u);
  EXPECT_EQ(h.audio->tap_bus, 0u);
  EXPECT_EQ(h.audio->tap_frames, 2048u);
  EXPECT_EQ(h.audio->tap_format, h.audio->format);
  EXPECT_EQ(h.converters->from, h.audio->format);
  EXPECT_EQ(h.converters->to, h.engines->analyzer->wanted_format);
  // No priming is asked of the converter.
  EXPECT_EQ(h.converters->converter->prime_method, platform::ConverterPrimeMethod::None);
  EXPECT_TRUE(h.controller()->tapped());
  EXPECT_EQ(h.process->exits, 0);
}

// A refused microphone stops before any engine is made, so the log holds only the audio stop and
// the exit.
TEST(ControllerStartup, RefusedMicrophoneEndsWithItsMessage) {
  ControllerHarness h;
  h.microphone->granted = false;
  h.controller()->start();
  h.queue->run_ready();

  EXPECT_THAT(h.types(), ElementsAre("preparing", "error"));
  EXPECT_EQ(h.last_event().at("message"), std::string(messages::kMicrophoneDenied));
  EXPECT_EQ(h.last_event().at("text"), "");
  EXPECT_THAT(*h.log, ElementsAre("audio.stop", "exit"));
  EXPECT_EQ(h.process->exits, 1);
}

// Only the first preferred language is asked about. The analyzer is made with the supported locale
// returned, while the listening event reports the requested language: en-GB asked, en_US made,
// en-GB shown. Without the analyzer interface nothing is asked and the legacy engine takes the
// language as given. With no supported locale the legacy engine is used too. With no preferred
// language, the current locale is asked instead.
TEST(ControllerStartup, ChoosesTheEngineForThePreferredLanguage) {
  struct Case {
    const char* name;
    std::vector<std::string> preferred;
    bool analyzer_available;
    std::optional<platform::Locale> supported;
    std::vector<std::string> asked;  // supported-locale questions
    std::string made;                // the engine created
    std::string listening_locale;
  };
  const Case cases[] = {
      {"analyzer with an equivalent locale", {"en-GB", "fr"}, true, platform::Locale{"en_US"}, {"en-GB"},
       "make_analyzer:en_US", "en-GB"},
      {"analyzer interface missing", {"en-GB"}, false, platform::Locale{"en_US"}, {}, "make_legacy:en-GB", "en-GB"},
      {"no supported locale", {"de-DE"}, true, std::nullopt, {"de-DE"}, "make_legacy:de-DE", "de-DE"},
      {"no preferred language: the current locale", {}, true, platform::Locale{"en_US"}, {"en_US_POSIX"},
       "make_analyzer:en_US", "en_US_POSIX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    h.locales->preferred = c.preferred;
    h.locales->current = "en_US_POSIX";
    h.engines->available = c.analyzer_available;
    h.engines->supported = c.supported;
    h.controller()->start();
    h.queue->run_ready();
    // Both preparations are completed because which engine was made differs by case.
    h.engines->analyzer->complete_prepare();
    h.engines->legacy->complete_prepare();
    h.queue->run_ready();

    EXPECT_EQ(h.engines->asked_locales, c.asked);
    // The make call is the first log entry and names the engine and the locale it was given.
    EXPECT_EQ(h.log->front(), c.made);
    EXPECT_THAT(h.types(), ElementsAre("preparing", "listening"));
    EXPECT_EQ(h.last_event().at("locale"), c.listening_locale);
  }
}

TEST(ControllerStartup, TheLegacyEngineTakesTheMicrophoneFormat) {
  ControllerHarness h;
  h.engines->available = false;
  h.controller()->start();
  h.queue->run_ready();
  h.engines->legacy->complete_prepare();
  h.queue->run_ready();
  // With the legacy engine, the converter's target is the microphone format itself.
  EXPECT_EQ(h.converters->to, h.audio->format);
}

// Each case fails at a different stage, yet each ends with preparing then error, one exit and no
// tap left installed. Engine and platform failures pass their own text through. A zero or NaN
// sample rate and a missing converter share the microphone-unavailable message.
TEST(ControllerStartup, FailuresBeforeCaptureEndWithTheirMessage) {
  const platform::PlatformError platform_error{"The operation couldn\u2019t be completed."};
  struct Case {
    const char* name;
    std::function<void(ControllerHarness&)> arrange;
    std::function<void(ControllerHarness&)> prepare;  // how the engine's preparation ends
    std::string message;
  };
  // This is used by cases whose failure comes after a successful preparation.
  const auto prepare_ok = [](ControllerHarness& h) { h.engines->analyzer->complete_prepare(); };
  const Case cases[] = {
      {"legacy engine cannot be created",
       [](ControllerHarness& h) {
         h.engines->available = false;
         h.engines->legacy_failure = DictationFailure{std::string(messages::kLanguageUnavailable), true};
       },
       [](ControllerHarness&) {}, std::string(messages::kLanguageUnavailable)},
      {"preparation raises a DictationFailure", [](ControllerHarness&) {},
       [](ControllerHarness& h) {
         h.engines->analyzer->complete_prepare(DictationFailure{std::string(messages::kCannotPrepareRecognition), false});
       },
       std::string(messages::kCannotPrepareRecognition)},
      {"preparation fails on the platform", [](ControllerHarness&) {},
       [&](ControllerHarness& h) { h.engines->analyzer->complete_prepare(platform_error); },
       platform_error.localized_description},
      {"input format without a sample rate", [](ControllerHarness& h) { h.audio->format.sample_rate = 0; }, prepare_ok,
       std::string(messages::kMicrophoneUnavailable)},
      {"input format with a NaN sample rate",
       [](ControllerHarness& h) { h.audio->format.sample_rate = std::numeric_limits<double>::quiet_NaN(); }, prepare_ok,
       std::string(messages::kMicrophoneUnavailable)},
      {"no converter", [](ControllerHarness& h) { h.converters->can_convert = false; }, prepare_ok,
       std::string(messages::kMicrophoneUnavailable)},
      {"capture does not start",
       [&](ControllerHarness& h) { h.audio->start_error = platform::PlatformError{"device busy"}; }, prepare_ok,
       "device busy"},
  };
  // A fresh harness per case keeps logs, events and exit counts apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    c.arrange(h);
    h.controller()->start();
    h.queue->run_ready();
    c.prepare(h);
    h.queue->run_ready();

    EXPECT_THAT(h.types(), ElementsAre("preparing", "error"));
    EXPECT_EQ(h.last_event().at("message"), c.message);
    EXPECT_EQ(h.process->exits, 1);
    EXPECT_FALSE(h.controller()->tapped());
    EXPECT_FALSE(h.audio->tap_installed());
  }
}

// A start failure after the tap was installed unwinds in order: stop the audio, remove the tap on
// bus 0, cancel the analyzer, then exit.
TEST(ControllerStartup, ACaptureThatDoesNotStartRemovesTheTapAndCancelsTheEngine) {
  ControllerHarness h;
  h.audio->start_error = platform::PlatformError{"device busy"};
  h.controller()->start();
  h.queue->run_ready();
  h.engines->analyzer->complete_prepare();
  h.queue->run_ready();
  EXPECT_THAT(*h.log, ElementsAre("make_analyzer:en_US", "analyzer.prepare", "audio.install_tap", "audio.prepare",
                                  "audio.start", "audio.stop", "audio.remove_tap:0", "analyzer.cancel", "exit"));
}

// A download callback during preparation adds a second preparing event that carries a message. The
// first preparing event has none.
TEST(ControllerStartup, AnAssetDownloadIsAnnouncedWithItsOwnPreparingEvent) {
  ControllerHarness h;
  h.controller()->start();
  h.queue->run_ready();
  h.engines->analyzer->callbacks.on_download(std::make_shared<platform::Progress>());
  h.queue->run_ready();
  h.engines->analyzer->complete_prepare();
  h.queue->run_ready();

  auto events = h.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].contains("message"));
  EXPECT_EQ(events[1].at("type"), "preparing");
  EXPECT_EQ(events[1].at("message"), "Preparing your computer\u2019s speech language\u2026");
  EXPECT_EQ(events[2].at("type"), "listening");
}

}  // namespace
}  // namespace vesk_dictation
