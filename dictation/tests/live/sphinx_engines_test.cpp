// Both speech engines over the pocketsphinx layer, on speech that espeak-ng
// makes for the test: the analyzer engine segments it into utterances with
// provisional and final results, and decodes a sentence that pauses as one;
// the legacy engine recognises the whole capture as one request. Also the
// answers of the layer for other languages and for a model that is not
// installed.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/analyzer_dictation.h"
#include "core/legacy_dictation.h"
#include "core/messages.h"
#include "platform_linux/background_decodes.h"
#include "platform_linux/sphinx_analysis.h"
#include "platform_linux/sphinx_decoder.h"
#include "platform_linux/sphinx_recognition.h"
#include "platform_linux/thread_main_queue.h"
#include "segmenting/utterance_segmenter.h"
#include "harness/synthetic_speech.h"

namespace vesk_dictation::live {
namespace {

using namespace harness;

using namespace std::chrono_literals;
using linux_layer::SphinxModel;

// Gathers what an engine reports and runs the queue that delivers it; `order` lists end, download
// and finish events in arrival order, so the tests can check their sequence as well as their
// presence.
struct EngineRun {
  // Every callback captures `this`, so the EngineRun has to outlive the engine's use of these
  // callbacks.
  EngineCallbacks callbacks() {
    EngineCallbacks c;
    c.on_text = [this](const std::string& text) { texts.push_back(text); };
    c.on_end = [this](std::optional<EngineError> error) {
      order.push_back("end");
      // An empty string stands for an end without an error, and the tests compare against "" to
      // check that.
      end_error = error ? localized_description(*error) : "";
      ended = true;
    };
    // Only the fact that a download was announced is recorded; the progress object is dropped.
    c.on_download = [this](std::shared_ptr<platform::Progress>) { order.push_back("download"); };
    return c;
  }
  void prepare(DictationSpeechEngine& engine) {
    // The completion handler is delivered through the queue, so nothing is set until the queue is
    // run below.
    engine.prepare(callbacks(), [this](std::optional<EngineError> error) {
      prepare_error = error ? localized_description(*error) : "";
      prepared = true;
    });
    // run_until gives up and returns false after 60 seconds, which fails the test; loading a model
    // can take that long. An ASSERT here returns only from this helper, so callers check
    // prepare_error next.
    ASSERT_TRUE(queue->run_until([&] { return prepared; }, 60s));
  }
  void finish_and_wait(DictationSpeechEngine& engine) {
    engine.finish([this](std::optional<EngineError> error) {
      order.push_back(error ? "finish failed" : "finished");
      finished = true;
    });
    // The end is required within 60 seconds; the finish handler then gets up to one more second
    // without an assertion. The analyzer engine reports end before finished and the legacy engine
    // the reverse, and this order of waits serves both.
    ASSERT_TRUE(queue->run_until([&] { return ended; }, 60s));
    queue->run_until([&] { return finished; }, 1s);
  }

  std::shared_ptr<linux_layer::ThreadMainQueue> queue = std::make_shared<linux_layer::ThreadMainQueue>();
  std::vector<std::string> texts;
  std::vector<std::string> order;
  bool prepared = false, ended = false, finished = false;
  std::string prepare_error, end_error;
};

// The speech in buffers of `frames` frames in `format`, then a second of silence.
std::vector<std::shared_ptr<platform::PCMBuffer>> buffers_of(const Speech& speech, const platform::AudioFormat& format,
                                                             std::uint32_t frames) {
  // The copy is extended by format.sample_rate zeros, one second at the buffer format's rate; for
  // 16000 Hz that is 16000 zero samples.
  std::vector<std::int16_t> samples = speech.samples;
  samples.resize(samples.size() + static_cast<std::size_t>(format.sample_rate), 0);
  std::vector<std::shared_ptr<platform::PCMBuffer>> buffers;
  // Example: 20000 samples in 683-frame buffers give 29 full buffers (19807 samples) and a last
  // one holding 193.
  for (std::size_t at = 0; at < samples.size(); at += frames) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(frames, samples.size() - at));
    // Each buffer is allocated for the full `frames`; set_frame_length then trims it to `count`,
    // so only the last buffer can come out short.
    auto buffer = platform::make_pcm_buffer(format, frames);
    for (std::uint32_t i = 0; i < count; ++i) {
      // When the float channel pointer is non-null the samples are scaled by 1/32768, so -32768
      // becomes -1.0; otherwise the int16 values are copied unchanged.
      if (float* floats = buffer->float_channel_data(0)) {
        floats[i] = samples[at + i] / 32768.0f;
      } else {
        buffer->int16_channel_data(0)[i] = samples[at + i];
      }
    }
    buffer->set_frame_length(count);
    buffers.push_back(buffer);
  }
  return buffers;
}

TEST(SphinxEngines, TheAnalyzerEngineReportsUtterancesWithProvisionalAndFinalResults) {
  TemporaryDirectory directory;
  // The speech is made at 16 kHz mono to match the decoder format that the engine is expected to
  // ask for.
  const Speech speech = speak(kSentence, directory.file("speech.wav"), 16000, 1);
  ASSERT_FALSE(speech.samples.empty()) << speech.problem;
  EngineRun run;
  auto engine = AnalyzerDictation::create(platform::Locale{"en_US"},
                                          std::make_shared<linux_layer::SphinxAnalysisPlatform>(SphinxModel::installed_default()),
                                          run.queue);
  run.prepare(*engine);
  ASSERT_EQ(run.prepare_error, "");
  // buffers_of builds its buffers in kDecoderFormat, so the engine must request exactly that
  // format for the feed below to match it.
  ASSERT_EQ(engine->format(), linux_layer::kDecoderFormat);

  for (auto& buffer : buffers_of(speech, linux_layer::kDecoderFormat, 683)) engine->feed(buffer);
  run.finish_and_wait(*engine);

  // With the analyzer engine the end event arrives before the finish handler runs, and no download
  // is announced.
  EXPECT_EQ(run.order, (std::vector<std::string>{"end", "finished"})) << "no download: the model is installed";
  EXPECT_EQ(run.end_error, "");
  // At least one provisional result and the final one are required, and the last text is taken as
  // the transcript.
  ASSERT_GE(run.texts.size(), 2u) << "provisional results while the words come";
  const std::string& transcript = run.texts.back();
  EXPECT_NE(transcript.find("world"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("three"), std::string::npos) << transcript;
  // The double-space and leading-space checks catch a bad join of the utterance results.
  EXPECT_EQ(transcript.find("  "), std::string::npos) << "utterances are joined by one space: " << transcript;
  EXPECT_NE(transcript.front(), ' ');
}

// The final results of fresh decoders on `samples` in buffers of 683 samples.
std::vector<std::string> segmented(const std::vector<std::int16_t>& samples) {
  std::vector<std::string> finals;
  // The live decoder uses forward-only search for per-buffer hypotheses, and the second decoder
  // goes to BackgroundDecodes for window decodes. If either load fails the empty vector is
  // returned, so the caller's count assertion fails.
  auto live = linux_layer::SphinxDecoder::load(SphinxModel::installed_default(), linux_layer::LiveSearch::ForwardOnly);
  auto whole = linux_layer::SphinxDecoder::load(SphinxModel::installed_default());
  if (!live || !whole) return finals;
  linux_layer::BackgroundDecodes decodes(std::move(whole));
  // Only final results are kept; provisional ones are ignored.
  segmenting::UtteranceSegmenter segmenter(*live, decodes, [&](auto result) {
    if (result.is_final) finals.push_back(result.text);
  });
  EXPECT_TRUE(segmenter.begin());
  // The last slice holds whatever is left when the count is not a multiple of 683.
  for (std::size_t at = 0; at < samples.size(); at += 683) {
    EXPECT_TRUE(segmenter.take(std::span(samples).subspan(at, std::min<std::size_t>(683, samples.size() - at))));
  }
  EXPECT_TRUE(segmenter.end());
  return finals;
}

TEST(SphinxEngines, ASentenceThatPausesIsDecodedAsOneTheSameWayEachTime) {
  TemporaryDirectory directory;
  // The 900 ms SSML break puts a pause inside one sentence, and this case checks that the
  // segmenter does not split there.
  const Speech speech = speak("<speak>hello world,<break time=\"900ms\"/> one two three four five</speak>",
                              directory.file("speech.wav"), 16000, 3, Voice{kVoice, 120, true});
  ASSERT_FALSE(speech.samples.empty()) << speech.problem;
  // Before the speech come the samples from silence(0.5, 16000, 4), and 16000 zeros, one second at
  // 16 kHz, are appended after it.
  std::vector<std::int16_t> samples = silence(0.5, 16000, 4);
  samples.insert(samples.end(), speech.samples.begin(), speech.samples.end());
  samples.resize(samples.size() + 16000, 0);

  const auto finals = segmented(samples);
  ASSERT_EQ(finals.size(), 1u) << "the pause inside the sentence does not cut it";
  EXPECT_NE(finals[0].find("world"), std::string::npos) << finals[0];
  EXPECT_NE(finals[0].find("three"), std::string::npos) << finals[0];
  // Decoding the same samples a second time with fresh decoders must give identical finals, so the
  // words cannot depend on when the background decodes finish.
  EXPECT_EQ(segmented(samples), finals) << "the same samples give the same words, whenever the decodes end";
}

TEST(SphinxEngines, TheLegacyEngineRecognisesTheWholeCaptureAsOneRequest) {
  TemporaryDirectory directory;
  const Speech speech = speak(kSentence, directory.file("speech.wav"), 48000);
  ASSERT_FALSE(speech.samples.empty()) << speech.problem;
  EngineRun run;
  auto created = LegacyDictation::create(
      platform::Locale{"en-US"}, std::make_shared<linux_layer::SphinxRecognitionPlatform>(SphinxModel::installed_default()),
      run.queue);
  // create returns a variant, and the test requires the engine alternative rather than the other
  // one.
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<LegacyDictation>>(created));
  auto engine = std::get<std::shared_ptr<LegacyDictation>>(created);
  run.prepare(*engine);
  ASSERT_EQ(run.prepare_error, "");

  // Float32 mono at 48 kHz with 2048-frame buffers differs from the decoder format, so the engine
  // has to convert what it is fed.
  const platform::AudioFormat microphone{platform::SampleFormat::Float32, 48000.0, 1};
  for (auto& buffer : buffers_of(speech, microphone, 2048)) engine->feed(buffer);
  run.finish_and_wait(*engine);

  // The legacy order is the reverse of the analyzer's: the finish handler runs first and the end
  // follows.
  EXPECT_EQ(run.order, (std::vector<std::string>{"finished", "end"})) << "finish() returns at once; the end follows";
  EXPECT_EQ(run.end_error, "");
  ASSERT_GE(run.texts.size(), 2u) << "partial results, then the final one";
  const std::string& transcript = run.texts.back();
  EXPECT_NE(transcript.find("world"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("three"), std::string::npos) << transcript;
}

TEST(SphinxEngines, OnlyEnglishIsServed) {
  linux_layer::SphinxAnalysisPlatform analysis(SphinxModel::installed_default());
  linux_layer::SphinxRecognitionPlatform recognition(SphinxModel::installed_default());
  struct Case {
    const char* locale;
    std::optional<std::string> supported;
  };
  // en-US, en-GB and en_US_POSIX all map to en_US, and French and German get no locale. Both
  // platforms must agree: the recognizer is non-null exactly when a locale is supported.
  const Case cases[] = {{"en-US", "en_US"}, {"en-GB", "en_US"}, {"en_US_POSIX", "en_US"}, {"fr-FR", std::nullopt},
                        {"de", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    std::optional<platform::Locale> answer;
    analysis.supported_locale(platform::Locale{c.locale}, [&](std::optional<platform::Locale> l) { answer = l; });
    EXPECT_EQ(answer ? std::optional(answer->identifier) : std::nullopt, c.supported);
    EXPECT_EQ(static_cast<bool>(recognition.make_recognizer(platform::Locale{c.locale})), c.supported.has_value());
  }
}

TEST(SphinxEngines, AModelThatIsNotInstalledFailsPreparation) {
  TemporaryDirectory directory;
  // All three model paths point into a freshly made temporary directory, where none of them
  // exists.
  const SphinxModel missing{directory.file("en-us"), directory.file("en-us.lm.bin"), directory.file("dict")};

  EngineRun analyzer_run;
  auto analyzer = AnalyzerDictation::create(platform::Locale{"en_US"},
                                            std::make_shared<linux_layer::SphinxAnalysisPlatform>(missing), analyzer_run.queue);
  analyzer_run.prepare(*analyzer);
  EXPECT_EQ(analyzer_run.prepare_error, "The on-device speech model for English is not installed.");
  // No download is announced and no end is reported either, because `order` must stay empty.
  EXPECT_TRUE(analyzer_run.order.empty()) << "no download event";

  EngineRun legacy_run;
  auto legacy = std::get<std::shared_ptr<LegacyDictation>>(LegacyDictation::create(
      platform::Locale{"en-US"}, std::make_shared<linux_layer::SphinxRecognitionPlatform>(missing), legacy_run.queue));
  legacy_run.prepare(*legacy);
  // Given the same missing model, the legacy engine reports messages::kRecognitionNotReady rather
  // than the analyzer's install message.
  EXPECT_EQ(legacy_run.prepare_error, std::string(messages::kRecognitionNotReady));
}

}  // namespace
}  // namespace vesk_dictation::live
