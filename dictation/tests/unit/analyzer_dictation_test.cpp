// AnalyzerDictation over a scripted analyzer interface: preparation and its
// failures, asset downloads, the results loop, the bounded input queue,
// finish and cancel.
#include "core/analyzer_dictation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/desktop_dictation.h"
#include "core/messages.h"
#include "support/controller_harness.h"
#include "support/fake_speech_platforms.h"

namespace vesk_dictation {
namespace {

using testing::FakeAnalysisPlatform;
using testing::FakeAssetRequest;
using ::testing::ElementsAre;

// Equal to FakeAnalysisPlatform's default best format, so tests can check that the engine adopts
// it.
constexpr platform::AudioFormat kSpeechFormat{platform::SampleFormat::Int16, 16000.0, 1};

// Gives an error's localized text, or "none", so call logs read like "prepared:none" or "end:no
// network".
std::string describe(const std::optional<EngineError>& error) {
  return error ? localized_description(*error) : "none";
}

// Builds one AnalyzerDictation over the fake analysis platform and a manual main queue, recording
// every callback in calls as a string in the order the main queue delivers them.
struct AnalyzerHarness {
  // Creating the engine here means "make_transcriber" and "make_analyzer" are already logged
  // before any test step.
  AnalyzerHarness() { engine = AnalyzerDictation::create(platform::Locale{"en_US"}, analysis, queue); }

  EngineCallbacks callbacks() {
    EngineCallbacks c;
    c.on_text = [this](const std::string& text) { calls.push_back("text:" + text); };
    c.on_end = [this](std::optional<EngineError> error) {
      calls.push_back("end:" + describe(error));
      if (error) end_errors.push_back(*error);
    };
    c.on_download = [this](std::shared_ptr<platform::Progress> progress) {
      calls.push_back("download");
      downloads.push_back(progress);
    };
    return c;
  }
  // Starts preparation and runs the main queue; because the fakes hold their completions,
  // preparation stops at the first step the test must complete.
  void prepare() {
    engine->prepare(callbacks(), [this](std::optional<EngineError> error) {
      calls.push_back("prepared:" + describe(error));
      // An empty outer optional means the completion has not run; an empty inner one means it
      // succeeded.
      prepared = error;
    });
    queue->run_ready();
  }
  // Preparation through to a running analyzer.
  void prepare_fully() {
    prepare();
    // Each fake completion is followed by run_ready because the engine carries results over to the
    // main queue before acting on them.
    analysis->analyzer->prepare_done(std::nullopt);
    queue->run_ready();
    analysis->analyzer->start_done(std::nullopt);
    queue->run_ready();
    ASSERT_EQ(calls.back(), "prepared:none");
  }
  std::shared_ptr<platform::PCMBuffer> speech_buffer() {
    // The frame length is set to the full capacity so that the buffer holds 683 frames of data.
    auto buffer = platform::make_pcm_buffer(kSpeechFormat, 683);
    buffer->set_frame_length(683);
    return buffer;
  }

  std::shared_ptr<testing::CallLog> log = std::make_shared<testing::CallLog>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<testing::ManualMainQueue> queue = std::make_shared<testing::ManualMainQueue>(clock);
  std::shared_ptr<FakeAnalysisPlatform> analysis = std::make_shared<FakeAnalysisPlatform>(log);
  std::shared_ptr<AnalyzerDictation> engine;
  std::vector<std::string> calls;
  std::vector<EngineError> end_errors;
  std::vector<std::shared_ptr<platform::Progress>> downloads;
  std::optional<std::optional<EngineError>> prepared;
};

TEST(AnalyzerDictation, IsCreatedWithATranscriberDrivenByAnAnalyzer) {
  AnalyzerHarness h;
  // The transcriber is made before the analyzer that takes it as its module.
  EXPECT_THAT(*h.log, ElementsAre("make_transcriber", "make_analyzer"));
  EXPECT_EQ(h.analysis->transcriber_locale, "en_US");
  ASSERT_EQ(h.analysis->analyzer_modules.size(), 1u);
  EXPECT_EQ(h.analysis->analyzer_modules[0], h.analysis->transcriber);
  EXPECT_EQ(h.engine->limit(), 120);
  // No format exists until preparation asks for the best one.
  EXPECT_FALSE(h.engine->format());
}

TEST(AnalyzerDictation, PreparesWithoutADownloadWhenEveryAssetIsPresent) {
  AnalyzerHarness h;
  h.prepare();
  // With the empty asset answer no "assets.download" appears between the request and the format
  // query.
  EXPECT_THAT(*h.log, ElementsAre("make_transcriber", "make_analyzer", "assets.request", "analyzer.best_format",
                                  "analyzer.prepare_to_analyze"));
  EXPECT_EQ(h.analysis->analyzer->prepared_format, kSpeechFormat);
  EXPECT_EQ(h.engine->format(), kSpeechFormat);
  h.analysis->analyzer->prepare_done(std::nullopt);
  h.queue->run_ready();
  EXPECT_EQ(h.analysis->transcriber->reads, 1) << "the results loop runs before the analyzer starts";
  EXPECT_EQ(h.log->back(), "analyzer.start");
  // Nothing has been fed yet, so the stream holds no inputs.
  EXPECT_EQ(h.analysis->analyzer->input->waiting(), 0u);
  EXPECT_FALSE(h.prepared) << "preparation waits for the analyzer to start";
  h.analysis->analyzer->start_done(std::nullopt);
  h.queue->run_ready();
  EXPECT_THAT(h.calls, ElementsAre("prepared:none"));
}

TEST(AnalyzerDictation, MissingAssetsAreAnnouncedOnceThenDownloaded) {
  // Both outcomes run in one test; SCOPED_TRACE labels the pass that fails.
  for (bool download_fails : {false, true}) {
    SCOPED_TRACE(download_fails ? "download fails" : "download succeeds");
    AnalyzerHarness h;
    auto request = std::make_shared<FakeAssetRequest>(h.log);
    h.analysis->asset_answer = request;
    h.prepare();
    EXPECT_THAT(h.calls, ElementsAre("download"));
    ASSERT_EQ(h.downloads.size(), 1u);
    EXPECT_EQ(h.downloads[0], request->progress_object);
    // The download starts right after its announcement, before the format is asked for.
    EXPECT_EQ(h.log->back(), "assets.download");

    request->download_done(download_fails ? std::optional(platform::PlatformError{"no network"}) : std::nullopt);
    h.queue->run_ready();
    if (download_fails) {
      EXPECT_THAT(h.calls, ElementsAre("download", "prepared:no network"));
      // After a failed download nothing further is asked, and preparation completes with the
      // download's message.
      EXPECT_EQ(h.log->back(), "assets.download");
    } else {
      // After a successful download, preparation resumes through the format query to
      // prepare_to_analyze.
      EXPECT_EQ(h.log->back(), "analyzer.prepare_to_analyze");
    }
  }
}

TEST(AnalyzerDictation, PreparationFailuresCarryTheirError) {
  // arrange sets up the fakes before preparation and proceed drives preparation up to the failing
  // step; settings is compared only when the error is a DictationFailure.
  struct Case {
    const char* name;
    std::function<void(AnalyzerHarness&)> arrange;
    std::function<void(AnalyzerHarness&)> proceed;
    std::string message;
    bool settings;
  };
  const Case cases[] = {
      {"asset request fails",
       [](AnalyzerHarness& h) { h.analysis->asset_answer = platform::PlatformError{"inventory failed"}; },
       [](AnalyzerHarness&) {}, "inventory failed", false},
      {"no audio format", [](AnalyzerHarness& h) { h.analysis->best_format.reset(); }, [](AnalyzerHarness&) {},
       std::string(messages::kCannotPrepareRecognition), false},
      {"prepare_to_analyze fails", [](AnalyzerHarness&) {},
       [](AnalyzerHarness& h) { h.analysis->analyzer->prepare_done(platform::PlatformError{"prepare failed"}); },
       "prepare failed", false},
      {"start fails", [](AnalyzerHarness&) {},
       [](AnalyzerHarness& h) {
         h.analysis->analyzer->prepare_done(std::nullopt);
         h.queue->run_ready();
         // start_done exists only after prepare_done has been handled on the main queue, hence the
         // run_ready in between.
         h.analysis->analyzer->start_done(platform::PlatformError{"start failed"});
       },
       "start failed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyzerHarness h;
    c.arrange(h);
    h.prepare();
    c.proceed(h);
    h.queue->run_ready();
    // The outer optional being set shows that the completion ran; the inner one being set shows
    // that it failed.
    ASSERT_TRUE(h.prepared && *h.prepared);
    EXPECT_EQ(localized_description(**h.prepared), c.message);
    if (auto* failure = std::get_if<DictationFailure>(&**h.prepared)) {
      EXPECT_EQ(failure->settings, c.settings);
    }
  }
}

// Traced: final "Hello" is committed; " wor" shows "Hello wor"; " world" replaces that tail to
// give "Hello world"; final " world." commits "Hello world."; final "Next" is appended as is.
TEST(AnalyzerDictation, TheTranscriptIsTheCommittedTextAndTheNewestProvisionalTail) {
  AnalyzerHarness h;
  h.prepare_fully();
  auto& transcriber = *h.analysis->transcriber;
  transcriber.result("Hello", true);
  transcriber.result(" wor", false);
  transcriber.result(" world", false);
  transcriber.result(" world.", true);
  transcriber.result("Next", true);  // no separator is added
  transcriber.end();
  // The fake calls back on the test's thread, yet the engine only posts the results, so calls
  // still holds just "prepared:none".
  EXPECT_EQ(h.calls.size(), 1u) << "results are handed to the main thread";
  h.queue->run_ready();
  EXPECT_THAT(h.calls, ElementsAre("prepared:none", "text:Hello", "text:Hello wor", "text:Hello world",
                                   "text:Hello world.", "text:Hello world.Next", "end:none"));
}

TEST(AnalyzerDictation, AFailureWhileReadingResultsEndsWithThatError) {
  AnalyzerHarness h;
  h.prepare_fully();
  h.analysis->transcriber->result("partial", false);
  h.analysis->transcriber->end(platform::PlatformError{"decoder failed"});
  h.queue->run_ready();
  EXPECT_THAT(h.calls, ElementsAre("prepared:none", "text:partial", "end:decoder failed"));
}

TEST(AnalyzerDictation, ABufferOfferedWhile256WaitAreDroppedAndEndsTheDictation) {
  AnalyzerHarness h;
  h.prepare_fully();
  // Nothing reads the stream, so all 256 buffers stay waiting and none is refused.
  for (int i = 0; i < 256; ++i) h.engine->feed(h.speech_buffer());
  h.queue->run_ready();
  EXPECT_EQ(h.calls.size(), 1u) << "256 waiting inputs fit";
  EXPECT_EQ(h.analysis->analyzer->input->waiting(), 256u);

  // Both further buffers are refused, and each posts its own end notice.
  h.engine->feed(h.speech_buffer());
  h.engine->feed(h.speech_buffer());
  EXPECT_EQ(h.calls.size(), 1u) << "the notice is handed to the main thread";
  h.queue->run_ready();
  const std::string keep_up = "end:" + std::string(messages::kCouldNotKeepUp);
  EXPECT_THAT(h.calls, ElementsAre("prepared:none", keep_up, keep_up)) << "once per dropped buffer";
  ASSERT_EQ(h.end_errors.size(), 2u);
  // The keep-up failure is a DictationFailure whose settings flag is false.
  EXPECT_FALSE(std::get<DictationFailure>(h.end_errors[0]).settings);
  // The refused buffers are never added, and the queued ones are not pushed out.
  EXPECT_EQ(h.analysis->analyzer->input->waiting(), 256u) << "the oldest inputs stay";

  h.engine->cancel();
  h.engine->feed(h.speech_buffer());
  h.queue->run_ready();
  // After cancel(), neither the feed nor any late notice adds a call.
  EXPECT_EQ(h.calls.size(), 3u) << "nothing after cancel()";
}

TEST(AnalyzerDictation, FinishAnalyzesTheQueuedInputAndEndsAfterTheLastWords) {
  AnalyzerHarness h;
  h.prepare_fully();
  for (int i = 0; i < 3; ++i) h.engine->feed(h.speech_buffer());
  // finish() reaches finalize at once, before any main-queue run.
  h.engine->finish([&](std::optional<EngineError> error) { h.calls.push_back("finished:" + describe(error)); });
  EXPECT_EQ(h.log->back(), "analyzer.finalize");
  // The stream ends after the queued inputs.
  auto& input = *h.analysis->analyzer->input;
  platform::AnalyzerInput item;
  // next() yields the three queued inputs in turn, then returns false because finish closed the
  // stream.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(input.next(item));
  EXPECT_FALSE(input.next(item));

  h.analysis->analyzer->finalize_done(std::nullopt);
  h.queue->run_ready();
  // The finalize completion alone does not complete finish, which waits for the transcriber's end.
  EXPECT_EQ(h.calls.back(), "prepared:none") << "finish waits for the results loop to end";
  h.analysis->transcriber->result("last words", true);
  h.analysis->transcriber->end();
  h.queue->run_ready();
  // The last words and the loop's end are reported before finish completes.
  EXPECT_THAT(h.calls, ElementsAre("prepared:none", "text:last words", "end:none", "finished:none"));
}

TEST(AnalyzerDictation, AFailedFinalizeFailsFinish) {
  AnalyzerHarness h;
  h.prepare_fully();
  h.engine->finish([&](std::optional<EngineError> error) { h.calls.push_back("finished:" + describe(error)); });
  h.analysis->analyzer->finalize_done(platform::PlatformError{"finalize failed"});
  h.queue->run_ready();
  // A failed finalize completes finish with its message without the transcriber having ended.
  EXPECT_EQ(h.calls.back(), "finished:finalize failed");
}

TEST(AnalyzerDictation, AfterCancelNoResultIsReported) {
  AnalyzerHarness h;
  h.prepare_fully();
  h.analysis->transcriber->result("before", false);
  h.engine->cancel();  // the result above is still on its way to the main thread
  h.analysis->transcriber->result("after", true);
  h.analysis->transcriber->end();
  h.queue->run_ready();
  // Even "before", posted ahead of the cancel, is never reported, so cancel() also silences
  // results already on their way.
  EXPECT_THAT(h.calls, ElementsAre("prepared:none"));
  EXPECT_EQ(h.log->back(), "analyzer.cancel_and_finish_now");
  // After cancel(), the input stream refuses every offer with Terminated.
  EXPECT_EQ(h.analysis->analyzer->input->offer({h.speech_buffer()}), platform::OfferResult::Terminated);
}

TEST(AnalyzerDictation, CancelDuringTheDownloadCancelsItAndPreparationGoesNoFurther) {
  AnalyzerHarness h;
  auto request = std::make_shared<FakeAssetRequest>(h.log);
  h.analysis->asset_answer = request;
  h.prepare();
  h.engine->cancel();
  // Cancelling reaches the download through the Progress object handed out by the request.
  EXPECT_TRUE(request->progress_object->is_cancelled());
  request->download_done(std::nullopt);
  h.queue->run_ready();
  // Preparation still completes, with an error, even though the download itself succeeded.
  ASSERT_TRUE(h.prepared && *h.prepared);
  // No format query shows that preparation went no further than the download.
  EXPECT_EQ(std::count(h.log->begin(), h.log->end(), "analyzer.best_format"), 0);
}

// The overload through the whole controller: the dictation ends at the first
// dropped buffer, with the controller's text for an engine that ended with
// an error.
TEST(AnalyzerDictation, AnAnalyzerThatStallsEndsTheDictationAtThe257thBuffer) {
  testing::ControllerHarness h;
  auto analysis = std::make_shared<FakeAnalysisPlatform>(h.log);
  auto dictation_platform = h.platform();
  // The real FrameworkSpeechEngines replace the harness's fake engines, so the controller drives a
  // real AnalyzerDictation over the fake analysis platform.
  dictation_platform.engines = std::make_shared<FrameworkSpeechEngines>(
      analysis, std::make_shared<testing::FakeRecognitionPlatform>(), h.queue);
  auto dictation = DesktopDictation::create(dictation_platform);
  dictation->start();
  h.queue->run_ready();
  analysis->analyzer->prepare_done(std::nullopt);
  h.queue->run_ready();
  analysis->analyzer->start_done(std::nullopt);
  h.queue->run_ready();
  ASSERT_EQ(h.types().back(), "listening");

  // Each capture is one 2048-frame buffer; nothing reads the analyzer's input, so 256 of them fill
  // the queue without ending the dictation.
  for (int i = 0; i < 256; ++i) h.capture();
  h.queue->run_ready();
  EXPECT_EQ(h.process->exits, 0);
  // The 257th buffer is refused, and the controller reports kVoiceTypingStopped as an error event
  // and exits.
  h.capture();
  h.queue->run_ready();
  EXPECT_EQ(h.last_event().at("type"), "error");
  EXPECT_EQ(h.last_event().at("message"), std::string(messages::kVoiceTypingStopped));
  // Exactly one exit is made; the fake exit also halts the queue, so nothing runs after it.
  EXPECT_EQ(h.process->exits, 1);
}

}  // namespace
}  // namespace vesk_dictation
