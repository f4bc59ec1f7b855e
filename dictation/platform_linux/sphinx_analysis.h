// The analyzer interface of the Linux layer, over pocketsphinx.
//
// SphinxTranscriber passes results from the analyzer's thread to whoever
// reads them (results that come before the reader are kept for it).
// SphinxAnalyzer reads 16 kHz mono 16-bit inputs from the stream on a thread
// of its own and hands them to an UtteranceSegmenter (segmenting/utterance_segmenter.h):
// provisional results come from a live decoder on this thread (searching in
// the forward pass alone, so that closing an utterance holds nothing up),
// final results from whole decodes of windows of utterances on a second
// decoder, in the background (background_decodes.h). At the end of the input the last
// windows are finalized, the live decoder helping with their decodes, and
// the results end.
//
// SphinxAnalysisPlatform: the transcriber is available and supports English
// (answering "en_US" for any English locale); its assets are the installed
// model: present, nothing to install; absent, the asset request fails.
//
// Worker threads are detached and keep what they use alive themselves, so
// that cancelling never waits for them.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/speech_analysis.h"
#include "platform_linux/sphinx_model.h"

namespace vesk_dictation::linux_layer {

class SphinxTranscriber final : public platform::SpeechTranscriber {
 public:
  void read_results(std::function<void(platform::TranscriptionResult)> on_result,
                    std::function<void(std::optional<platform::PlatformError>)> on_end) override;

  // Analyzer side. Nothing is delivered after the end.
  void deliver(platform::TranscriptionResult result);
  void deliver_end(std::optional<platform::PlatformError> error);

 private:
  // Handlers are called with the mutex held, which keeps results in order;
  // they must only hand the result on (post it), never call back here.
  std::mutex mutex_;
  std::function<void(platform::TranscriptionResult)> on_result_;
  std::function<void(std::optional<platform::PlatformError>)> on_end_;
  std::deque<platform::TranscriptionResult> kept_;
  std::optional<std::optional<platform::PlatformError>> kept_end_;
  bool ended_ = false;
};

class SphinxAnalyzer final : public platform::SpeechAnalyzer {
 public:
  SphinxAnalyzer(SphinxModel model, std::shared_ptr<SphinxTranscriber> transcriber);

  void prepare_to_analyze(const platform::AudioFormat& format, platform::Completion done) override;
  void start(std::shared_ptr<platform::AnalyzerInputStream> input, platform::Completion done) override;
  void finalize_and_finish_through_end_of_input(platform::Completion done) override;
  void cancel_and_finish_now() override;

  struct Shared;  // state shared with the worker threads

 private:
  std::shared_ptr<Shared> shared_;
};

class SphinxAnalysisPlatform final : public platform::SpeechAnalysisPlatform {
 public:
  explicit SphinxAnalysisPlatform(SphinxModel model) : model_(std::move(model)) {}

  bool transcriber_available() override { return true; }
  void supported_locale(const platform::Locale& locale,
                        std::function<void(std::optional<platform::Locale>)> answer) override;
  std::shared_ptr<platform::SpeechTranscriber> make_transcriber(const platform::Locale& locale) override;
  std::shared_ptr<platform::SpeechAnalyzer> make_analyzer(const platform::SpeechModules& modules) override;
  void asset_installation_request(const platform::SpeechModules& modules,
                                  std::function<void(platform::AssetRequestAnswer)> answer) override;
  std::optional<platform::AudioFormat> best_available_audio_format(const platform::SpeechModules& modules) override;

 private:
  SphinxModel model_;
};

}  // namespace vesk_dictation::linux_layer
