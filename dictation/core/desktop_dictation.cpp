// DesktopDictation: start-up, the timer loop, stop, completion and events.
#include "core/desktop_dictation.h"

#include <utility>

#include "core/capture_path.h"
#include "core/messages.h"

namespace vesk_dictation {

DesktopDictation::DesktopDictation(DictationPlatform platform)
    : platform_(std::move(platform)), audio_(platform_.audio), started_(platform_.clock->wall_now()) {}

std::shared_ptr<DesktopDictation> DesktopDictation::create(DictationPlatform platform) {
  return std::make_shared<DesktopDictation>(std::move(platform));
}

void DesktopDictation::start() {
  // Every dictation begins with this event, before anything can fail.
  emit("preparing");
  // Nothing is captured without the microphone; its answer may come on any
  // thread and is handled on the main one.
  auto self = shared_from_this();
  auto queue = platform_.main_queue;
  platform_.microphone->request_access(
      [self, queue](bool granted) { queue->post([self, granted] { self->after_microphone_access(granted); }); });
}

void DesktopDictation::after_microphone_access(bool granted) {
  if (!granted) {
    complete(std::string(messages::kMicrophoneDenied));
    return;
  }
  // The user's first preferred language, else the current locale, is what
  // the dictation listens for.
  const auto preferred = platform_.locales->preferred_languages();
  const platform::Locale chosen{preferred.empty() ? platform_.locales->current_identifier() : preferred.front()};
  // The analyzer engine when it serves that language (or an equivalent),
  // else the legacy engine.
  if (!platform_.engines->analyzer_available()) {
    use_legacy_engine(chosen);
    return;
  }
  auto self = shared_from_this();
  auto queue = platform_.main_queue;
  platform_.engines->supported_locale(chosen, [self, queue, chosen](std::optional<platform::Locale> supported) {
    queue->post([self, chosen, supported = std::move(supported)]() mutable {
      self->after_supported_locale(chosen, std::move(supported));
    });
  });
}

void DesktopDictation::after_supported_locale(const platform::Locale& chosen,
                                              std::optional<platform::Locale> supported) {
  if (!supported) {
    use_legacy_engine(chosen);
    return;
  }
  use_engine(platform_.engines->make_analyzer(*supported), chosen);
}

void DesktopDictation::use_legacy_engine(const platform::Locale& chosen) {
  auto created = platform_.engines->make_legacy(chosen);
  if (auto* error = std::get_if<EngineError>(&created)) {
    complete(localized_description(*error));
    return;
  }
  use_engine(std::get<std::shared_ptr<DictationSpeechEngine>>(std::move(created)), chosen);
}

void DesktopDictation::use_engine(std::shared_ptr<DictationSpeechEngine> engine, const platform::Locale& chosen) {
  // Kept before preparing, so that a stop or a failure meanwhile reaches it.
  speech_ = engine;
  auto self = shared_from_this();
  engine->prepare(engine_callbacks(), [self, engine, chosen](std::optional<EngineError> error) {
    self->after_prepare(engine, chosen, std::move(error));
  });
}

void DesktopDictation::after_prepare(const std::shared_ptr<DictationSpeechEngine>& engine,
                                     const platform::Locale& chosen, std::optional<EngineError> error) {
  if (error) {
    complete(localized_description(*error));
    return;
  }
  // Captured audio is converted to the format the engine asks for; an
  // engine that asks for none takes the microphone's own.
  const platform::AudioFormat input_format = audio_->input_node().output_format(kTapBus);
  const platform::AudioFormat target_format = engine->format().value_or(input_format);
  // A microphone that reports no sample rate is unusable; the rest of its
  // format is for the converter to accept or refuse.
  std::shared_ptr<platform::AudioConverter> converter;
  if (input_format.sample_rate > 0) converter = platform_.converters->make_converter(input_format, target_format);
  if (!converter) {
    complete(std::string(messages::kMicrophoneUnavailable));
    return;
  }
  // The converter adds no priming frames, so nothing precedes the first
  // captured sample.
  converter->set_prime_method(platform::ConverterPrimeMethod::None);
  // Captured buffers go through the capture path: converted, fed to the
  // engine and metered; failures and levels come back on the main thread.
  std::weak_ptr<DesktopDictation> weak = weak_from_this();
  auto queue = platform_.main_queue;
  CapturePath::Reports reports{
      [weak, queue] {
        queue->post([weak] {
          if (auto self = weak.lock()) self->complete(std::string(messages::kMicrophoneInterrupted));
        });
      },
      [weak, queue](double level) {
        queue->post([weak, level] {
          if (auto self = weak.lock()) self->emit("level", {{"level", level}});
        });
      },
  };
  auto path = std::make_shared<CapturePath>(input_format, target_format, converter, engine, platform_.clock,
                                            platform_.clock->monotonic_now(), std::move(reports));
  audio_->input_node().install_tap(kTapBus, kTapBufferFrames, input_format,
                                   [path](const std::shared_ptr<const platform::PCMBuffer>& buffer) {
                                     path->handle(buffer);
                                   });
  tapped_ = true;
  // complete() removes the tap when capture does not start.
  audio_->prepare();
  if (auto start_error = audio_->start()) {
    complete(start_error->localized_description);
    return;
  }
  // Elapsed time and the engine's time limit count from the start of capture.
  started_ = platform_.clock->wall_now();
  // The locale chosen above, also when the engine runs an equivalent one.
  emit("listening", {{"locale", chosen.identifier}});
  // Heartbeats and the time limit run as a task of their own.
  auto self = shared_from_this();
  platform_.main_queue->post([self, engine] { self->run_timer_loop(engine); });
}

void DesktopDictation::run_timer_loop(std::shared_ptr<DictationSpeechEngine> engine) {
  // The flags are tested before the sleep only, so one heartbeat can follow "finishing".
  if (finished_ || stopping_) return;
  auto self = shared_from_this();
  platform_.main_queue->post_after(kHeartbeatInterval, [self, engine] {
    self->emit("level");
    const std::chrono::duration<double> elapsed = self->platform_.clock->wall_now() - self->started_;
    if (elapsed.count() > static_cast<double>(engine->limit())) self->stop();
    self->run_timer_loop(engine);
  });
}

void DesktopDictation::stop_audio() {
  audio_->stop();
  if (tapped_) {
    audio_->input_node().remove_tap(kTapBus);
    tapped_ = false;
  }
}

void DesktopDictation::stop() {
  if (finished_ || stopping_) return;
  stopping_ = true;
  stop_audio();
  emit("finishing");
  auto self = shared_from_this();
  // The engine's last words: whichever engine is there when this task runs.
  platform_.main_queue->post([self] {
    auto engine = self->speech_;
    if (!engine) return;
    engine->finish([self](std::optional<EngineError> error) {
      if (error) self->complete(std::string(messages::kReviewLastWords));
    });
  });
  // The watchdog.
  platform_.main_queue->post_after(kWatchdogDelay, [self] {
    if (!self->finished_) self->complete(std::string(messages::kReviewLastWords));
  });
}

void DesktopDictation::complete(std::optional<std::string> message) {
  if (finished_) return;
  finished_ = true;
  stop_audio();
  if (speech_) {
    auto engine = std::move(speech_);
    speech_.reset();
    engine->cancel();
  }
  if (message) {
    emit("error", {{"message", std::move(*message)}});
  } else {
    emit("complete");
  }
  // Nothing that the engine's cancellation started is awaited.
  platform_.process->exit_now();
}

void DesktopDictation::emit(std::string_view type, const EventFields& fields) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(platform_.clock->wall_now() - started_);
  auto line = encode_event(EventBase{type, text_, static_cast<std::int64_t>(elapsed.count())}, fields);
  // An event that cannot be serialised is dropped without a trace.
  if (line) platform_.output->write_line(*line);
}

EngineCallbacks DesktopDictation::engine_callbacks() {
  std::weak_ptr<DesktopDictation> weak = weak_from_this();
  auto queue = platform_.main_queue;
  EngineCallbacks callbacks;
  callbacks.on_text = [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    self->text_ = text;
    self->emit("transcript");
  };
  callbacks.on_end = [weak](std::optional<EngineError> error) {
    auto self = weak.lock();
    if (!self) return;
    // The engine's own error text is never shown.
    if (error) {
      self->complete(std::string(messages::kVoiceTypingStopped));
    } else {
      self->complete(std::nullopt);
    }
  };
  // May come from wherever preparation runs: the notice is written on the main thread.
  callbacks.on_download = [weak, queue](std::shared_ptr<platform::Progress>) {
    queue->post([weak] {
      if (auto self = weak.lock()) {
        self->emit("preparing", {{"message", std::string(messages::kPreparingSpeechLanguage)}});
      }
    });
  };
  return callbacks;
}

}  // namespace vesk_dictation
