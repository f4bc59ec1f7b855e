// The analyzer interface over pocketsphinx: results hand-over, utterance
// segmentation on the analyzer's thread, and the platform's answers.
#include "platform_linux/sphinx_analysis.h"

#include <span>
#include <string>
#include <thread>
#include <utility>

#include "platform_linux/background_decodes.h"
#include "platform_linux/sphinx_decoder.h"
#include "segmenting/utterance_segmenter.h"

namespace vesk_dictation::linux_layer {
namespace {

// Every decoding failure in the analysis loop is reported with this same error.
platform::PlatformError decoding_failed() {
  return platform::PlatformError{"Speech recognition failed while decoding the audio."};
}

}  // namespace

// --- SphinxTranscriber ---

void SphinxTranscriber::read_results(std::function<void(platform::TranscriptionResult)> on_result,
                                     std::function<void(std::optional<platform::PlatformError>)> on_end) {
  // The callbacks run with the mutex held, and that includes the replay of kept results.
  std::lock_guard lock(mutex_);
  if (on_result_ || on_end_) return;  // results are read once
  on_result_ = std::move(on_result);
  on_end_ = std::move(on_end);
  // Results delivered before anyone read them are replayed in order, and then any end that was
  // kept.
  for (auto& result : kept_) on_result_(std::move(result));
  kept_.clear();
  if (kept_end_) on_end_(std::move(*kept_end_));
  kept_end_.reset();
}

// Results arriving after the end are dropped; before a reader is set, they are kept.
void SphinxTranscriber::deliver(platform::TranscriptionResult result) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  if (on_result_) {
    on_result_(std::move(result));
  } else {
    kept_.push_back(std::move(result));
  }
}

// Only the first end counts. Without a reader it is kept until read_results.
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
  // The flag is atomic so the analysis thread can read it without taking the mutex.
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  // Loaded, not yet handed to the analysis thread: the live decoder and the
  // one that decodes windows of utterances whole in the background.
  std::unique_ptr<SphinxDecoder> live;
  std::unique_ptr<SphinxDecoder> whole;
  // The input is kept so that cancel_and_finish_now can finish it and wake the analysis thread.
  std::shared_ptr<platform::AnalyzerInputStream> input;
  // started stays true, so a second start is refused.
  bool started = false;
  bool finished = false;
  // These completions wait in this list until the analysis thread has delivered its end.
  std::vector<platform::Completion> finalize_waiting;
};

namespace {

// Runs on the analysis thread in this order: begin, take each buffer, end, deliver the end,
// release finalize waiters. decodes is local, so returning forgets any queued whole decodes.
void analyze(const std::shared_ptr<SphinxAnalyzer::Shared>& shared, platform::AnalyzerInputStream& input,
             SphinxDecoder& live, std::unique_ptr<SphinxDecoder> whole) {
  SphinxTranscriber* transcriber = shared->transcriber.get();
  BackgroundDecodes decodes(std::move(whole));
  segmenting::UtteranceSegmenter segmenter(live, decodes, [transcriber](platform::TranscriptionResult result) {
    // The transcriber is null when the modules held no SphinxTranscriber; results are then
    // discarded.
    if (transcriber != nullptr) transcriber->deliver(std::move(result));
  });
  std::optional<platform::PlatformError> failure;
  if (!segmenter.begin()) failure = decoding_failed();
  platform::AnalyzerInput item;
  while (!failure && input.next(item)) {
    // On cancellation the loop stops without calling end(), and the transcriber gets an end with
    // no error.
    if (shared->cancelled) break;
    const platform::PCMBuffer& buffer = *item.buffer;
    // Only channel 0 of 16-bit data is read, and the buffer must have exactly the decoder's
    // format.
    const std::int16_t* samples = buffer.int16_channel_data(0);
    if (samples == nullptr || buffer.format() != kDecoderFormat ||
        !segmenter.take(std::span(samples, buffer.frame_length()))) {
      failure = decoding_failed();
    }
  }
  if (!failure && !shared->cancelled && !segmenter.end()) failure = decoding_failed();
  if (transcriber != nullptr) transcriber->deliver_end(std::move(failure));

  // The completions are swapped out under the lock and called after it is released.
  std::vector<platform::Completion> waiting;
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    waiting.swap(shared->finalize_waiting);
  }
  // Finalize waiters always get success; any analysis failure reaches callers through the
  // transcriber's end instead.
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
  // Loading the model takes a while: it happens on a thread of its own, one
  // decoder after the other (the library's set-up is not safe to run on
  // several threads at once).
  std::thread([shared = shared_, done = std::move(done)] {
    // The whole decoder is loaded only if the live one loaded, which keeps the loads one after the
    // other.
    auto live = SphinxDecoder::load(shared->model, LiveSearch::ForwardOnly);
    auto whole = live ? SphinxDecoder::load(shared->model) : nullptr;
    // On failure neither decoder is stored, so a later start reports the analyzer as not prepared.
    if (!live || !whole) {
      done(platform::PlatformError{"The on-device speech model could not be loaded."});
      return;
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->live = std::move(live);
      shared->whole = std::move(whole);
    }
    done(std::nullopt);
  }).detach();
}

void SphinxAnalyzer::start(std::shared_ptr<platform::AnalyzerInputStream> input, platform::Completion done) {
  std::unique_ptr<SphinxDecoder> live;
  std::unique_ptr<SphinxDecoder> whole;
  {
    std::lock_guard lock(shared_->mutex);
    // Start needs both loaded decoders, no earlier start and a non-null input.
    if (!shared_->live || !shared_->whole || shared_->started || !input) {
      done(platform::PlatformError{"The speech analyzer is not prepared."});
      return;
    }
    // The decoders are moved out, so only one analysis can own them.
    live = std::move(shared_->live);
    whole = std::move(shared_->whole);
    shared_->input = input;
    shared_->started = true;
  }
  // The thread owns the live decoder through the lambda; the whole decoder passes to
  // BackgroundDecodes, whose worker keeps it alive.
  std::thread([shared = shared_, input = std::move(input), live = std::move(live), whole = std::move(whole)]() mutable {
    analyze(shared, *input, *live, std::move(whole));
  }).detach();
  // done reports success as soon as the thread is launched, before any audio is analyzed.
  done(std::nullopt);
}

void SphinxAnalyzer::finalize_and_finish_through_end_of_input(platform::Completion done) {
  {
    std::lock_guard lock(shared_->mutex);
    // If analysis never started or has already finished, done is called at once instead of
    // waiting.
    if (shared_->started && !shared_->finished) {
      shared_->finalize_waiting.push_back(std::move(done));
      return;
    }
  }
  // Nothing is being analyzed: there is nothing to finalize.
  done(std::nullopt);
}

void SphinxAnalyzer::cancel_and_finish_now() {
  // The flag is set before the input is finished, so the woken thread sees it and stops.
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
  // Only English is supported, and any locale whose language is "en" maps to en_US.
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
    // The first SphinxTranscriber among the modules is used; none leaves it null.
    if ((transcriber = std::dynamic_pointer_cast<SphinxTranscriber>(module))) break;
  }
  return std::make_shared<SphinxAnalyzer>(model_, std::move(transcriber));
}

void SphinxAnalysisPlatform::asset_installation_request(const platform::SpeechModules&,
                                                        std::function<void(platform::AssetRequestAnswer)> answer) {
  switch (model_.access()) {
    case ModelAccess::Readable:
      // A null request means the model is readable and nothing needs installing.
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
  // The same decoder format is returned whatever modules are given.
  return kDecoderFormat;
}

}  // namespace vesk_dictation::linux_layer
