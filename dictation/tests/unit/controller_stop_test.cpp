// DesktopDictation after start-up: the transcript, stop and the engine's last
// words, the watchdog, the time limits, the heartbeat and the engine ending
// by itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/messages.h"
#include "support/controller_harness.h"

namespace vesk_dictation {
namespace {

using namespace std::chrono_literals;
using testing::ControllerHarness;
using ::testing::ElementsAre;

// stop() stops the audio and removes the tap at once, but asks the engine to finish through a
// posted task. A second stop adds nothing to the log.
TEST(ControllerStop, StopGetsTheEnginesLastWordsThenCompletes) {
  ControllerHarness h;
  auto engine = h.start_listening();
  engine->callbacks.on_text("hello");
  h.log->clear();

  h.controller()->stop();
  h.controller()->stop();  // idempotent
  EXPECT_THAT(*h.log, ElementsAre("audio.stop", "audio.remove_tap:0"));
  h.queue->run_ready();
  EXPECT_THAT(*h.log, ElementsAre("audio.stop", "audio.remove_tap:0", "analyzer.finish"));
  engine->complete_finish();  // a successful finish() does nothing more
  EXPECT_EQ(h.process->exits, 0);

  engine->callbacks.on_text("hello world");  // the last words
  engine->callbacks.on_end(std::nullopt);
  // The finishing event repeats the transcript so far, and complete carries the engine's last
  // words. Only then is audio stopped again, the engine cancelled and the process exited.
  EXPECT_THAT(h.types(), ElementsAre("preparing", "listening", "transcript", "finishing", "transcript", "complete"));
  auto events = h.events();
  EXPECT_EQ(events[2].at("text"), "hello");
  EXPECT_EQ(events[3].at("text"), "hello");
  EXPECT_EQ(events[5], (nlohmann::json{{"type", "complete"}, {"text", "hello world"}, {"maxSeconds", 120},
                                       {"elapsedMillis", 0}}));
  EXPECT_THAT(*h.log, ElementsAre("audio.stop", "audio.remove_tap:0", "analyzer.finish", "audio.stop",
                                  "analyzer.cancel", "exit"));
}

// The watchdog counts from stop(). At 7,999 ms nothing has exited. At 8,000 ms an error with the
// review message ends the run, and its elapsedMillis is 8000 because listening began when the stop
// did.
TEST(ControllerStop, TheWatchdogEndsADictationThatDoesNotFinishWithin8Seconds) {
  ControllerHarness h;
  h.start_listening();
  h.controller()->stop();
  h.queue->advance(7999ms);
  EXPECT_EQ(h.process->exits, 0);
  h.queue->advance(1ms);
  EXPECT_EQ(h.types_without_levels().back(), "error");
  EXPECT_EQ(h.last_event().at("message"), std::string(messages::kReviewLastWords));
  EXPECT_EQ(h.last_event().at("elapsedMillis"), 8000);
  EXPECT_EQ(h.process->exits, 1);
}

// An end at 7.9 s completes the run. The watchdog running later adds no event and no second exit.
TEST(ControllerStop, AnEndBeforeTheWatchdogLeavesTheWatchdogNothingToDo) {
  ControllerHarness h;
  h.process->halts = false;  // let the watchdog run after the end
  auto engine = h.start_listening();
  h.controller()->stop();
  h.queue->advance(7900ms);
  engine->callbacks.on_end(std::nullopt);
  h.queue->advance(5s);
  EXPECT_THAT(h.types_without_levels(), ElementsAre("preparing", "listening", "finishing", "complete"));
  EXPECT_EQ(h.process->exits, 1);
}

// A finish that fails on the platform ends with the review message, not the platform's own text.
TEST(ControllerStop, AFailedFinishEndsWithTheReviewMessage) {
  ControllerHarness h;
  auto engine = h.start_listening();
  h.controller()->stop();
  h.queue->run_ready();
  engine->complete_finish(platform::PlatformError{"finalize failed"});
  EXPECT_EQ(h.last_event().at("type"), "error");
  EXPECT_EQ(h.last_event().at("message"), std::string(messages::kReviewLastWords));
}

// Without stop() there is no finishing event. An error ending, whether a platform error or a
// DictationFailure, shows the voice-typing-stopped message instead of its own text. The last
// transcript is kept in the final event.
TEST(ControllerStop, TheEngineEndingByItselfNeedsNoFinishing) {
  struct Case {
    const char* name;
    std::optional<EngineError> error;
    std::vector<std::string> types;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"final result", std::nullopt, {"preparing", "listening", "transcript", "complete"}, std::nullopt},
      {"recognition error", platform::PlatformError{"the recognizer's own text"},
       {"preparing", "listening", "transcript", "error"}, std::string(messages::kVoiceTypingStopped)},
      {"engine failure", DictationFailure{std::string(messages::kCouldNotKeepUp), false},
       {"preparing", "listening", "transcript", "error"}, std::string(messages::kVoiceTypingStopped)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    auto engine = h.start_listening();
    engine->callbacks.on_text("all the words");
    engine->callbacks.on_end(c.error);
    EXPECT_EQ(h.types(), c.types);
    EXPECT_EQ(h.last_event().at("text"), "all the words");
    if (c.message) {
      EXPECT_EQ(h.last_event().at("message"), *c.message);
    }
    EXPECT_EQ(h.process->exits, 1);
  }
}

// With no transcript yet, complete carries empty text.
TEST(ControllerStop, AnEndBeforeAnyTranscriptCarriesEmptyText) {
  ControllerHarness h;
  auto engine = h.start_listening();
  engine->callbacks.on_end(std::nullopt);
  EXPECT_EQ(h.last_event().at("type"), "complete");
  EXPECT_EQ(h.last_event().at("text"), "");
}

// Heartbeats tick every 150 ms, and the limit is checked on them as strictly past. 120,000 ÷ 150 =
// 800 lands exactly on the limit, so finishing comes at the 801st, 120,150 ms. 55,000 ÷ 150 ≈
// 366.7, so it comes at the 367th, 55,050 ms.
TEST(ControllerTimers, TheTimeLimitStopsAtTheFirstHeartbeatPastTheEnginesLimit) {
  struct Case {
    const char* name;
    bool analyzer;
    std::int64_t finishing_at_ms;  // the first heartbeat strictly past the limit
  };
  const Case cases[] = {{"analyzer: 120 seconds", true, 120150}, {"legacy: 55 seconds", false, 55050}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    h.engines->available = c.analyzer;
    h.controller()->start();
    h.queue->run_ready();
    (c.analyzer ? h.engines->analyzer : h.engines->legacy)->complete_prepare();
    h.queue->run_ready();

    // One millisecond short of the finishing heartbeat, nothing has stopped yet.
    h.queue->advance(std::chrono::milliseconds(c.finishing_at_ms - 1));
    EXPECT_FALSE(h.controller()->stopping());
    h.queue->advance(1ms);
    ASSERT_TRUE(h.controller()->stopping());
    auto events = h.events();
    auto finishing = std::find_if(events.begin(), events.end(), [](auto& e) { return e.at("type") == "finishing"; });
    ASSERT_NE(finishing, events.end());
    EXPECT_EQ(finishing->at("elapsedMillis"), c.finishing_at_ms);
    EXPECT_EQ(finishing->at("maxSeconds"), 120) << "the events say 120 whichever engine runs";
    // One heartbeat every 0.15 seconds until then.
    const auto heartbeats = std::count_if(events.begin(), finishing, [](auto& e) { return e.at("type") == "level"; });
    // The heartbeat that crosses the limit emits its level event before finishing. So the count
    // before finishing equals finishing_at_ms ÷ 150, which is 801 or 367.
    EXPECT_EQ(heartbeats, c.finishing_at_ms / 150);
  }
}

// After a stop at 100 ms, the heartbeat at 150 ms still emits, without a level, and no more
// follow.
TEST(ControllerTimers, OneHeartbeatCanFollowFinishing) {
  ControllerHarness h;
  h.start_listening();
  h.queue->advance(100ms);
  h.controller()->stop();
  h.queue->advance(1s);
  EXPECT_THAT(h.types(), ElementsAre("preparing", "listening", "finishing", "level"));
  EXPECT_EQ(h.last_event().at("elapsedMillis"), 150);
  EXPECT_FALSE(h.last_event().contains("level")) << "the heartbeat carries no level";
}

// Elapsed time follows the wall clock, so moving it back 2 s gives 150 − 2,000 = −1,850 at the
// first heartbeat, not a value clamped at zero.
TEST(ControllerTimers, ElapsedTimeFollowsTheWallClockEvenBackwards) {
  ControllerHarness h;
  h.start_listening();
  h.clock->shift_wall(-2s);
  h.queue->advance(150ms);
  EXPECT_EQ(h.last_event().at("type"), "level");
  EXPECT_EQ(h.last_event().at("elapsedMillis"), -1850);
}

// A stop while the analyzer is still preparing emits finishing and calls finish at once.
// Preparation still completes and emits listening, but no heartbeat starts. The watchdog fires 3 +
// 2 + 3 = 8 s after the stop.
TEST(ControllerStop, AStopDuringStartUpFinishesAtOnceAndStartUpGoesOn) {
  ControllerHarness h;
  h.controller()->start();
  h.queue->run_ready();
  ASSERT_TRUE(h.engines->analyzer->preparing());

  h.controller()->stop();
  h.queue->run_ready();
  EXPECT_THAT(h.types(), ElementsAre("preparing", "finishing"));
  EXPECT_EQ(h.log->back(), "analyzer.finish") << "the engine existed when the finishing task ran";

  h.queue->advance(3s);
  h.engines->analyzer->complete_prepare();  // start-up resumes regardless
  h.queue->advance(2s);
  EXPECT_THAT(h.types(), ElementsAre("preparing", "finishing", "listening")) << "no heartbeat after a stop";

  h.queue->advance(3s);  // 8 seconds after the stop
  EXPECT_THAT(h.types(), ElementsAre("preparing", "finishing", "listening", "error"));
  EXPECT_EQ(h.last_event().at("message"), std::string(messages::kReviewLastWords));
  EXPECT_FALSE(h.audio->tap_installed());
}

// The stop comes while the microphone answer is pending, so the finishing task runs before any
// engine exists. finish is never called, even after the engine is made, and the watchdog ends the
// run 8 s later.
TEST(ControllerStop, AStopBeforeTheEngineExistsNeverCallsFinish) {
  ControllerHarness h;
  h.microphone->answer_at_once = false;
  h.controller()->start();
  h.queue->run_ready();
  h.controller()->stop();
  h.queue->run_ready();
  h.microphone->answer(true);
  h.queue->run_ready();
  h.engines->analyzer->complete_prepare();
  h.queue->advance(8s);
  EXPECT_EQ(std::count(h.log->begin(), h.log->end(), "analyzer.finish"), 0);
  EXPECT_THAT(h.types(), ElementsAre("preparing", "finishing", "listening", "error"));
}

}  // namespace
}  // namespace vesk_dictation
