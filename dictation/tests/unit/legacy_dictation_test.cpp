// LegacyDictation over a scripted recognizer interface: creation, request
// options, authorization, the result handler, finish and cancel.
#include "core/legacy_dictation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/messages.h"
#include "support/fake_speech_platforms.h"

namespace vesk_dictation {
namespace {

using testing::FakeRecognitionPlatform;
using ::testing::ElementsAre;
using Status = platform::SpeechAuthorizationStatus;

// Turns an optional error into a string, with "none" for no error, so the callback log can be
// compared as plain text.
std::string describe(const std::optional<EngineError>& error) {
  return error ? localized_description(*error) : "none";
}

// Pairs a scripted recognition platform with a manual main queue on a fake clock; every engine
// callback is recorded in calls, in order.
struct LegacyHarness {
  // Returns either the engine or the DictationFailure that creation gave.
  std::variant<std::shared_ptr<LegacyDictation>, DictationFailure> create(const std::string& locale = "en-US") {
    return LegacyDictation::create(platform::Locale{locale}, recognition, queue);
  }
  // Expects creation to succeed; if it did not, std::get throws and the test fails.
  std::shared_ptr<LegacyDictation> created() {
    auto made = create();
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<LegacyDictation>>(made));
    return std::get<std::shared_ptr<LegacyDictation>>(made);
  }
  // Logs each engine callback with a prefix, so the order of text, end and download calls can be
  // asserted.
  EngineCallbacks callbacks() {
    EngineCallbacks c;
    c.on_text = [this](const std::string& text) { calls.push_back("text:" + text); };
    c.on_end = [this](std::optional<EngineError> error) { calls.push_back("end:" + describe(error)); };
    c.on_download = [this](std::shared_ptr<platform::Progress>) { calls.push_back("download"); };
    return c;
  }
  // Preparation reports through the main queue, so the queue is run before the result is checked.
  // The fake's default status and availability must let preparation succeed.
  std::shared_ptr<LegacyDictation> prepared() {
    auto engine = created();
    engine->prepare(callbacks(), [this](std::optional<EngineError> error) { calls.push_back("prepared:" + describe(error)); });
    queue->run_ready();
    EXPECT_EQ(calls.back(), "prepared:none");
    return engine;
  }

  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<testing::ManualMainQueue> queue = std::make_shared<testing::ManualMainQueue>(clock);
  std::shared_ptr<FakeRecognitionPlatform> recognition = std::make_shared<FakeRecognitionPlatform>();
  std::vector<std::string> calls;
};

// Creation asks for a recognizer for the locale and sets partial results. It reports a limit of 55
// and no format of its own, and asks for no authorization.
TEST(LegacyDictation, CreationAsksForPartialResultsFromARecognizerForTheLocale) {
  LegacyHarness h;
  auto engine = h.created();
  EXPECT_THAT(h.recognition->recognizer_locales, ElementsAre("en-US"));
  EXPECT_TRUE(engine->request().should_report_partial_results());
  EXPECT_EQ(engine->limit(), 55);
  EXPECT_FALSE(engine->format()) << "the microphone's own format";
  EXPECT_EQ(h.recognition->authorization_requests, 0);
}

// A missing recognizer and one that does not run on the device give the same failure, which points
// to settings.
TEST(LegacyDictation, ALanguageWithoutAnOnDeviceRecognizerFailsAtCreation) {
  for (bool has_recognizer : {false, true}) {
    LegacyHarness h;
    h.recognition->has_recognizer = has_recognizer;
    h.recognition->recognizer->on_device = false;
    auto made = h.create("fr-FR");
    ASSERT_TRUE(std::holds_alternative<DictationFailure>(made));
    EXPECT_EQ(std::get<DictationFailure>(made).message, std::string(messages::kLanguageUnavailable));
    EXPECT_TRUE(std::get<DictationFailure>(made).settings);
    EXPECT_EQ(h.recognition->authorization_requests, 0) << "before any authorization request";
  }
}

// Any status but Authorized gives the permission message; an authorized but unavailable recognizer
// gives the not-ready message; only the last case succeeds.
TEST(LegacyDictation, PreparationNeedsAuthorizationAndAnAvailableRecognizer) {
  struct Case {
    Status status;
    bool available;
    std::string prepared;
  };
  const std::string permission = "prepared:" + std::string(messages::kAllowSpeechRecognition);
  const Case cases[] = {
      {Status::NotDetermined, true, permission},
      {Status::Denied, true, permission},
      {Status::Restricted, true, permission},
      {Status::Authorized, false, "prepared:" + std::string(messages::kRecognitionNotReady)},
      {Status::Authorized, true, "prepared:none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prepared + " " + std::to_string(static_cast<int>(c.status)));
    LegacyHarness h;
    h.recognition->status = c.status;
    h.recognition->recognizer->available = c.available;
    auto engine = h.created();
    std::optional<EngineError> error;
    engine->prepare(h.callbacks(), [&](std::optional<EngineError> e) {
      h.calls.push_back("prepared:" + describe(e));
      error = e;
    });
    h.queue->run_ready();
    EXPECT_THAT(h.calls, ElementsAre(c.prepared));
    if (error) {
      // Each failed preparation here is a DictationFailure that points to settings.
      EXPECT_TRUE(std::get<DictationFailure>(*error).settings);
    }
    const bool started = c.prepared == "prepared:none";
    // A recognition task exists only after a successful preparation.
    EXPECT_EQ(static_cast<bool>(h.recognition->recognizer->task), started);
  }
}

// A result is reported as text before any end, an error ends the dictation with its description, a
// final result ends it without one, and a report with neither is ignored.
TEST(LegacyDictation, ResultsCarryTheWholeTranscriptAndTheFinalOneEnds) {
  struct Case {
    const char* name;
    std::optional<platform::RecognitionResult> result;
    std::optional<platform::PlatformError> error;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"partial", platform::RecognitionResult{"hello wor", false}, std::nullopt, {"text:hello wor"}},
      {"final", platform::RecognitionResult{"Hello world.", true}, std::nullopt, {"text:Hello world.", "end:none"}},
      {"partial with an error", platform::RecognitionResult{"hello", false}, platform::PlatformError{"no speech"},
       {"text:hello", "end:no speech"}},
      {"error only", std::nullopt, platform::PlatformError{"no speech"}, {"end:no speech"}},
      {"neither", std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyHarness h;
    auto engine = h.prepared();
    h.calls.clear();
    h.recognition->recognizer->report(c.result, c.error);
    // The recognizer's report is posted to the main queue, so nothing is seen until the queue
    // runs.
    EXPECT_TRUE(h.calls.empty()) << "handed to the main thread";
    h.queue->run_ready();
    EXPECT_EQ(h.calls, c.calls);
  }
}

TEST(LegacyDictation, AudioGoesToTheRequestAndFinishEndsItAtOnce) {
  LegacyHarness h;
  auto engine = h.prepared();
  // The recognizer was given the engine's own request, so fed audio reaches it directly.
  ASSERT_EQ(h.recognition->recognizer->request.get(), &engine->request());
  auto buffer = platform::make_pcm_buffer({platform::SampleFormat::Float32, 48000.0, 1}, 2048);
  engine->feed(buffer);
  // finish() calls back at once, before any queue run, and marks the request's audio as ended.
  engine->finish([&](std::optional<EngineError> error) { h.calls.push_back("finished:" + describe(error)); });
  EXPECT_THAT(h.calls, ElementsAre("prepared:none", "finished:none"));
  EXPECT_TRUE(engine->request().audio_ended());
  std::shared_ptr<const platform::PCMBuffer> taken;
  auto& request = *h.recognition->recognizer->request;
  // The fed buffer comes out once, and then next() returns false because the audio has ended.
  EXPECT_TRUE(request.next(taken));
  EXPECT_EQ(taken, buffer);
  EXPECT_FALSE(request.next(taken));

  // The last words come later, through the handler.
  h.recognition->recognizer->report(platform::RecognitionResult{"the end", true}, std::nullopt);
  // Results that come after finish() still reach the handler through the queue and end the
  // dictation.
  h.queue->run_ready();
  EXPECT_THAT(h.calls, ElementsAre("prepared:none", "finished:none", "text:the end", "end:none"));
}

TEST(LegacyDictation, CancelEndsTheAudioAndTheTask) {
  LegacyHarness h;
  auto engine = h.prepared();
  // This report is posted before cancel(), yet it is dropped when the queue runs.
  h.recognition->recognizer->report(platform::RecognitionResult{"on its way", false}, std::nullopt);
  engine->cancel();
  h.queue->run_ready();
  EXPECT_TRUE(engine->request().audio_ended());
  // The task is cancelled exactly once.
  EXPECT_EQ(h.recognition->recognizer->task->cancels, 1);
  EXPECT_THAT(h.calls, ElementsAre("prepared:none")) << "nothing is reported after cancel()";
}

TEST(LegacyDictation, CancelWhileWaitingForAuthorizationStopsThePreparation) {
  LegacyHarness h;
  auto engine = h.created();
  engine->prepare(h.callbacks(), [&](std::optional<EngineError> error) { h.calls.push_back(error ? "failed" : "ok"); });
  engine->cancel();  // before the answer reaches the main thread
  h.queue->run_ready();
  // The prepare callback still gets an error, and no recognition task is started.
  EXPECT_THAT(h.calls, ElementsAre("failed"));
  EXPECT_FALSE(h.recognition->recognizer->task);
}

}  // namespace
}  // namespace vesk_dictation
