// AnalyzerDictation: the speech engine built on the analyzer interface (a
// transcriber module driven by a speech analyzer, with speech-language assets
// that may have to be installed first).
//
// Audio goes through a bounded stream of 256 inputs: feed() never waits, and
// a buffer offered while 256 are waiting is dropped and ends the dictation
// through on_end with the "could not keep up" failure. The transcript is the
// committed text of every final result followed by the newest provisional
// result; the engine adds no separator of its own.
//
// The engine's state lives on the main thread: preparation continues there
// after each platform step, and the results loop runs there.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/speech_engine.h"
#include "platform/analyzer_input_stream.h"
#include "platform/main_queue.h"
#include "platform/speech_analysis.h"

namespace vesk_dictation {

class AnalyzerDictation final : public DictationSpeechEngine,
                                public std::enable_shared_from_this<AnalyzerDictation> {
 public:
  static constexpr std::size_t kInputCapacity = 256;
  static constexpr int kLimitSeconds = 120;

  // Creation cannot fail. The locale is one that the transcriber supports.
  static std::shared_ptr<AnalyzerDictation> create(const platform::Locale& locale,
                                                   std::shared_ptr<platform::SpeechAnalysisPlatform> platform,
                                                   std::shared_ptr<platform::MainQueue> main_queue);

  std::optional<platform::AudioFormat> format() const override { return format_; }
  int limit() const override { return limit_; }
  void prepare(EngineCallbacks callbacks, EngineCompletion done) override;
  void feed(std::shared_ptr<const platform::PCMBuffer> buffer) override;
  void finish(EngineCompletion done) override;
  void cancel() override;

  // Constructed through create() only.
  AnalyzerDictation(std::shared_ptr<platform::SpeechAnalysisPlatform> platform,
                    std::shared_ptr<platform::MainQueue> main_queue);

 private:
  // The task that reads the transcriber's results on the main thread.
  struct ResultsLoop {
    EngineCallbacks callbacks;
    std::string committed;
    bool cancelled = false;
    bool ended = false;
    std::vector<std::function<void()>> on_ended;  // finish() waiting for the end
  };

  void after_asset_request(platform::AssetRequestAnswer answer);
  void after_download(std::optional<platform::PlatformError> error);
  void after_assets_ready();
  void after_prepare_to_analyze(std::optional<platform::PlatformError> error);
  void start_results_loop();
  void fail_preparation(EngineError error);
  bool preparation_cancelled() const { return cancelled_; }

  static void handle_result(const std::shared_ptr<ResultsLoop>& loop, const platform::TranscriptionResult& result);
  static void handle_end(const std::shared_ptr<ResultsLoop>& loop, std::optional<platform::PlatformError> error);
  static void end_loop(const std::shared_ptr<ResultsLoop>& loop);

  const std::shared_ptr<platform::SpeechAnalysisPlatform> platform_;
  const std::shared_ptr<platform::MainQueue> main_queue_;

  std::shared_ptr<platform::SpeechTranscriber> transcriber_;
  std::shared_ptr<platform::SpeechAnalyzer> analyzer_;
  // The stream that the analyzer reads; feed() offers to it (its producing end).
  std::shared_ptr<platform::AnalyzerInputStream> stream_;
  std::shared_ptr<ResultsLoop> results_;
  std::shared_ptr<platform::Progress> download_;
  std::optional<platform::AudioFormat> format_;
  int limit_ = kLimitSeconds;
  std::function<void()> overload_;

  EngineCallbacks callbacks_;
  EngineCompletion prepared_;
  bool cancelled_ = false;
};

}  // namespace vesk_dictation
