// The analyzer interface over pocketsphinx: results hand-over, utterance
// segmentation on the analyzer's thread, and the platform's answers.
#include "platform_linux/sphinx_analysis.h"

#include <span>
#include <string>
#include <thread>
#include <utility>

#include "platform_linux/sphinx_decoder.h"

namespace vesk_crypto::dictation::linux_layer {
namespace {

platform::PlatformError decoding_failed() {
  return platform::PlatformError{"Speech recognition failed while decoding the audio."};
}

// Turns decoder hypotheses into provisional and final results, one utterance
// at a time, as voice activity opens and closes utterances.
class UtteranceSegmenter {
 public:
  UtteranceSegmenter(SphinxDecoder& decoder, SphinxTranscriber* transcriber)
      : decoder_(decoder), transcriber_(transcriber) {}

  bool begin() { return decoder_.start_utterance(); }

  bool take(const platform::PCMBuffer& buffer) {
    const std::int16_t* samples = buffer.int16_channel_data(0);
    if (samples == nullptr || buffer.format() != kDecoderFormat) return false;
    if (!decoder_.process(std::span(samples, buffer.frame_length()))) return false;
    const bool speech = decoder_.in_speech();
    if (speech) {
      open_ = true;
      const std::string words = decoder_.hypothesis();
      if (!words.empty() && words != last_provisional_) {
        report(words, false);
        last_provisional_ = words;
        reported_provisional_ = true;
      }
    } else if (open_) {
      if (!close()) return false;
      return decoder_.start_utterance();
    }
    return true;
  }

  // The end of the input: the open utterance becomes final.
  bool end() {
    if (open_) return close();
    return decoder_.end_utterance();
  }

 private:
  bool close() {
    if (!decoder_.end_utterance()) return false;
    const std::string words = decoder_.hypothesis();
    // An utterance that showed a provisional result always gets its final
    // one, even an empty one, so that the provisional words are replaced.
    if (!words.empty() || reported_provisional_) {
      report(words, true);
      if (!words.empty()) committed_any_ = true;
    }
    open_ = false;
    reported_provisional_ = false;
    last_provisional_.clear();
    return true;
  }

  void report(const std::string& words, bool is_final) {
    if (transcriber_ == nullptr) return;
    std::string text = (committed_any_ && !words.empty()) ? " " + words : words;
    transcriber_->deliver(platform::TranscriptionResult{std::move(text), is_final});
  }

  SphinxDecoder& decoder_;
  SphinxTranscriber* transcriber_;
  bool open_ = false;
  bool reported_provisional_ = false;
  bool committed_any_ = false;
  std::string last_provisional_;
};

}  // namespace

// --- SphinxTranscriber ---

void SphinxTranscriber::read_results(std::function<void(platform::TranscriptionResult)> on_result,
                                     std::function<void(std::optional<platform::PlatformError>)> on_end) {
  std::lock_guard lock(mutex_);
  if (on_result_ || on_end_) return;  // results are read once
  on_result_ = std::move(on_result);
  on_end_ = std::move(on_end);
  for (auto& result : kept_) on_result_(std::move(result));
  kept_.clear();
  if (kept_end_) on_end_(std::move(*kept_end_));
  kept_end_.reset();
}

void SphinxTranscriber::deliver(platform::TranscriptionResult result) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  if (on_result_) {
    on_result_(std::move(result));
  } else {
    kept_.push_back(std::move(result));
  }
}

void SphinxTranscriber::deliver_end(std::optional<platform::PlatformError> error) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  if (on_end_) {
    on_end_(std::move(error));
  } else {
    kept_end_ = std::move(error);
  }
}

// --- SphinxAnalyzer ---

struct SphinxAnalyzer::Shared {
  SphinxModel model;
  std::shared_ptr<SphinxTranscriber> transcriber;
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  std::unique_ptr<SphinxDecoder> decoder;  // loaded, not yet handed to the analysis thread
  std::shared_ptr<platform::AnalyzerInputStream> input;
  bool started = false;
  bool finished = false;
  std::vector<platform::Completion> finalize_waiting;
};

namespace {

void analyze(const std::shared_ptr<SphinxAnalyzer::Shared>& shared, platform::AnalyzerInputStream& input,
             SphinxDecoder& decoder) {
  UtteranceSegmenter segmenter(decoder, shared->transcriber.get());
  std::optional<platform::PlatformError> failure;
  if (!segmenter.begin()) failure = decoding_failed();
  platform::AnalyzerInput item;
  while (!failure && input.next(item)) {
    if (shared->cancelled) break;
    if (!segmenter.take(*item.buffer)) failure = decoding_failed();
  }
  if (!failure && !shared->cancelled && !segmenter.end()) failure = decoding_failed();
  if (shared->transcriber) shared->transcriber->deliver_end(std::move(failure));

  std::vector<platform::Completion> waiting;
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    waiting.swap(shared->finalize_waiting);
  }
  for (auto& done : waiting) done(std::nullopt);
}

}  // namespace

SphinxAnalyzer::SphinxAnalyzer(SphinxModel model, std::shared_ptr<SphinxTranscriber> transcriber)
    : shared_(std::make_shared<Shared>()) {
  shared_->model = std::move(model);
  shared_->transcriber = std::move(transcriber);
}

void SphinxAnalyzer::prepare_to_analyze(const platform::AudioFormat& format, platform::Completion done) {
  if (format != kDecoderFormat) {
    done(platform::PlatformError{"The speech analyzer cannot take audio in this format."});
    return;
  }
  // Loading the model takes a while: it happens on a thread of its own.
  std::thread([shared = shared_, done = std::move(done)] {
    auto decoder = SphinxDecoder::load(shared->model);
    if (!decoder) {
      done(platform::PlatformError{"The on-device speech model could not be loaded."});
      return;
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->decoder = std::move(decoder);
    }
    done(std::nullopt);
  }).detach();
}

void SphinxAnalyzer::start(std::shared_ptr<platform::AnalyzerInputStream> input, platform::Completion done) {
  std::unique_ptr<SphinxDecoder> decoder;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->decoder || shared_->started || !input) {
      done(platform::PlatformError{"The speech analyzer is not prepared."});
      return;
    }
    decoder = std::move(shared_->decoder);
    shared_->input = input;
    shared_->started = true;
  }
  std::thread([shared = shared_, input = std::move(input), decoder = std::move(decoder)] {
    analyze(shared, *input, *decoder);
  }).detach();
  done(std::nullopt);
}

void SphinxAnalyzer::finalize_and_finish_through_end_of_input(platform::Completion done) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started && !shared_->finished) {
      shared_->finalize_waiting.push_back(std::move(done));
      return;
    }
  }
  // Nothing is being analyzed: there is nothing to finalize.
  done(std::nullopt);
}

void SphinxAnalyzer::cancel_and_finish_now() {
  shared_->cancelled = true;
  std::shared_ptr<platform::AnalyzerInputStream> input;
  {
    std::lock_guard lock(shared_->mutex);
    input = shared_->input;
  }
  // Wakes the analysis thread, which then stops without reporting more.
  if (input) input->finish();
}

// --- SphinxAnalysisPlatform ---

void SphinxAnalysisPlatform::supported_locale(const platform::Locale& locale,
                                              std::function<void(std::optional<platform::Locale>)> answer) {
  if (locale.language_code() == "en") {
    answer(platform::Locale{"en_US"});
  } else {
    answer(std::nullopt);
  }
}

std::shared_ptr<platform::SpeechTranscriber> SphinxAnalysisPlatform::make_transcriber(const platform::Locale&) {
  return std::make_shared<SphinxTranscriber>();
}

std::shared_ptr<platform::SpeechAnalyzer> SphinxAnalysisPlatform::make_analyzer(
    const platform::SpeechModules& modules) {
  std::shared_ptr<SphinxTranscriber> transcriber;
  for (const auto& module : modules) {
    if ((transcriber = std::dynamic_pointer_cast<SphinxTranscriber>(module))) break;
  }
  return std::make_shared<SphinxAnalyzer>(model_, std::move(transcriber));
}

void SphinxAnalysisPlatform::asset_installation_request(const platform::SpeechModules&,
                                                        std::function<void(platform::AssetRequestAnswer)> answer) {
  switch (model_.access()) {
    case ModelAccess::Readable:
      answer(std::shared_ptr<platform::AssetInstallationRequest>());
      return;
    case ModelAccess::Missing:
      answer(platform::PlatformError{"The on-device speech model for English is not installed."});
      return;
    case ModelAccess::Refused:
      answer(platform::PlatformError{"The on-device speech model for English cannot be read."});
      return;
  }
}

std::optional<platform::AudioFormat> SphinxAnalysisPlatform::best_available_audio_format(
    const platform::SpeechModules&) {
  return kDecoderFormat;
}

}  // namespace vesk_crypto::dictation::linux_layer
