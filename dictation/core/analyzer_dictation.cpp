// AnalyzerDictation: preparation, bounded audio input, results loop, finish and cancel.
#include "core/analyzer_dictation.h"

#include <utility>

#include "core/messages.h"

namespace vesk_dictation {
namespace {

platform::PlatformError preparation_cancelled_error() {
  return platform::PlatformError{"Speech recognition preparation was cancelled."};
}

}  // namespace

AnalyzerDictation::AnalyzerDictation(std::shared_ptr<platform::SpeechAnalysisPlatform> platform,
                                     std::shared_ptr<platform::MainQueue> main_queue)
    : platform_(std::move(platform)), main_queue_(std::move(main_queue)) {}

std::shared_ptr<AnalyzerDictation> AnalyzerDictation::create(
    const platform::Locale& locale, std::shared_ptr<platform::SpeechAnalysisPlatform> platform,
    std::shared_ptr<platform::MainQueue> main_queue) {
  auto engine = std::make_shared<AnalyzerDictation>(std::move(platform), std::move(main_queue));
  // The analyzer works through one transcriber, fed by a bounded input
  // stream; nothing runs until prepare().
  engine->transcriber_ = engine->platform_->make_transcriber(locale);
  engine->analyzer_ = engine->platform_->make_analyzer({engine->transcriber_});
  engine->stream_ = std::make_shared<platform::AnalyzerInputStream>(kInputCapacity);
  return engine;
}

void AnalyzerDictation::prepare(EngineCallbacks callbacks, EngineCompletion done) {
  callbacks_ = std::move(callbacks);
  prepared_ = std::move(done);
  // The transcriber may need its language's assets installed first.
  std::weak_ptr<AnalyzerDictation> weak = weak_from_this();
  auto queue = main_queue_;
  platform_->asset_installation_request({transcriber_}, [weak, queue](platform::AssetRequestAnswer answer) {
    queue->post([weak, answer = std::move(answer)]() mutable {
      if (auto self = weak.lock()) self->after_asset_request(std::move(answer));
    });
  });
}

void AnalyzerDictation::fail_preparation(EngineError error) {
  auto done = std::move(prepared_);
  prepared_ = nullptr;
  if (done) done(std::move(error));
}

void AnalyzerDictation::after_asset_request(platform::AssetRequestAnswer answer) {
  if (auto* error = std::get_if<platform::PlatformError>(&answer)) {
    fail_preparation(*error);
    return;
  }
  auto request = std::get<std::shared_ptr<platform::AssetInstallationRequest>>(std::move(answer));
  if (!request) {
    after_assets_ready();
    return;
  }
  // Assets are missing: announce the download, then run it.
  download_ = request->progress();
  if (callbacks_.on_download) callbacks_.on_download(download_);
  std::weak_ptr<AnalyzerDictation> weak = weak_from_this();
  auto queue = main_queue_;
  request->download_and_install([weak, queue](std::optional<platform::PlatformError> error) {
    queue->post([weak, error = std::move(error)]() mutable {
      if (auto self = weak.lock()) self->after_download(std::move(error));
    });
  });
}

void AnalyzerDictation::after_download(std::optional<platform::PlatformError> error) {
  if (error) {
    fail_preparation(*error);  // download keeps its progress object
    return;
  }
  download_.reset();
  after_assets_ready();
}

void AnalyzerDictation::after_assets_ready() {
  // A cancel during the download or the asset check ends preparation here.
  if (preparation_cancelled()) {
    fail_preparation(preparation_cancelled_error());
    return;
  }
  // The format the analyzer takes best for this transcriber; capture is
  // converted to it.
  auto best = platform_->best_available_audio_format({transcriber_});
  if (!best) {
    fail_preparation(DictationFailure{std::string(messages::kCannotPrepareRecognition), false});
    return;
  }
  format_ = best;
  // Preparing the analyzer (loading its model) may take a while.
  std::weak_ptr<AnalyzerDictation> weak = weak_from_this();
  auto queue = main_queue_;
  analyzer_->prepare_to_analyze(*best, [weak, queue](std::optional<platform::PlatformError> error) {
    queue->post([weak, error = std::move(error)]() mutable {
      if (auto self = weak.lock()) self->after_prepare_to_analyze(std::move(error));
    });
  });
}

void AnalyzerDictation::after_prepare_to_analyze(std::optional<platform::PlatformError> error) {
  if (error) {
    fail_preparation(*error);
    return;
  }
  // A cancel while the analyzer prepared ends preparation here.
  if (preparation_cancelled()) {
    fail_preparation(preparation_cancelled_error());
    return;
  }
  // A buffer dropped because the analyzer fell behind ends the dictation:
  // a transcript with a hole in it would be wrong.
  std::weak_ptr<AnalyzerDictation> weak = weak_from_this();
  overload_ = [weak] {
    auto self = weak.lock();
    if (self && self->callbacks_.on_end) {
      self->callbacks_.on_end(DictationFailure{std::string(messages::kCouldNotKeepUp), false});
    }
  };
  // Results are read before the analyzer starts, so that none is missed.
  start_results_loop();
  auto queue = main_queue_;
  analyzer_->start(stream_, [weak, queue](std::optional<platform::PlatformError> error) {
    queue->post([weak, error = std::move(error)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      auto done = std::move(self->prepared_);
      self->prepared_ = nullptr;
      if (!done) return;
      if (error) {
        done(EngineError{*error});
      } else {
        done(std::nullopt);
      }
    });
  });
}

void AnalyzerDictation::start_results_loop() {
  auto loop = std::make_shared<ResultsLoop>();
  loop->callbacks = callbacks_;
  results_ = loop;
  auto queue = main_queue_;
  transcriber_->read_results(
      [queue, loop](platform::TranscriptionResult result) {
        queue->post([loop, result = std::move(result)] { handle_result(loop, result); });
      },
      [queue, loop](std::optional<platform::PlatformError> error) {
        queue->post([loop, error = std::move(error)]() mutable { handle_end(loop, std::move(error)); });
      });
}

void AnalyzerDictation::handle_result(const std::shared_ptr<ResultsLoop>& loop,
                                      const platform::TranscriptionResult& result) {
  if (loop->ended) return;
  if (loop->cancelled) {
    end_loop(loop);  // the loop ends at once, with no further callback
    return;
  }
  if (result.is_final) {
    loop->committed += result.text;
    if (loop->callbacks.on_text) loop->callbacks.on_text(loop->committed);
  } else {
    // A provisional tail after the committed text; a later result replaces it.
    if (loop->callbacks.on_text) loop->callbacks.on_text(loop->committed + result.text);
  }
}

void AnalyzerDictation::handle_end(const std::shared_ptr<ResultsLoop>& loop,
                                   std::optional<platform::PlatformError> error) {
  if (loop->ended) return;
  if (!loop->cancelled && loop->callbacks.on_end) {
    if (error) {
      loop->callbacks.on_end(EngineError{*error});
    } else {
      loop->callbacks.on_end(std::nullopt);
    }
  }
  end_loop(loop);
}

void AnalyzerDictation::end_loop(const std::shared_ptr<ResultsLoop>& loop) {
  loop->ended = true;
  auto waiting = std::move(loop->on_ended);
  loop->on_ended.clear();
  for (auto& resume : waiting) resume();
}

void AnalyzerDictation::feed(std::shared_ptr<const platform::PCMBuffer> buffer) {
  // Capture thread: offer and never wait. Only a dropped input needs more,
  // and that is handed to the main thread, holding the engine weakly.
  if (stream_->offer(platform::AnalyzerInput{std::move(buffer)}) != platform::OfferResult::Dropped) return;
  std::weak_ptr<AnalyzerDictation> weak = weak_from_this();
  main_queue_->post([weak] {
    auto self = weak.lock();
    if (self && self->overload_) self->overload_();
  });
}

void AnalyzerDictation::finish(EngineCompletion done) {
  // No audio comes after the inputs already queued.
  stream_->finish();
  // Done once the analyzer has gone through the end of the input and the
  // results loop has delivered its last result.
  std::weak_ptr<AnalyzerDictation> weak = weak_from_this();
  auto queue = main_queue_;
  analyzer_->finalize_and_finish_through_end_of_input(
      [weak, queue, done = std::move(done)](std::optional<platform::PlatformError> error) mutable {
        queue->post([weak, done = std::move(done), error = std::move(error)]() mutable {
          if (error) {
            done(EngineError{*error});
            return;
          }
          auto self = weak.lock();
          std::shared_ptr<ResultsLoop> loop = self ? self->results_ : nullptr;
          if (!loop || loop->ended) {
            done(std::nullopt);
            return;
          }
          loop->on_ended.push_back([done = std::move(done)] { done(std::nullopt); });
        });
      });
}

void AnalyzerDictation::cancel() {
  cancelled_ = true;
  if (download_) {
    download_->cancel();
    download_.reset();
  }
  overload_ = nullptr;
  stream_->finish();
  if (results_) {
    results_->cancelled = true;
    results_.reset();
  }
  // Returns at once; the analyzer winds down on its own thread.
  analyzer_->cancel_and_finish_now();
}

}  // namespace vesk_dictation
