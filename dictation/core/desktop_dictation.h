// DesktopDictation: the controller of one dictation, one per process.
//
// start() asks for the microphone, picks the locale and the speech engine,
// prepares the engine, taps the microphone and starts capture; stop() ends
// capture and asks the engine for its last words, with an 8-second watchdog;
// complete() writes the last event ("complete" or "error") and ends the
// process. Every failure ends the dictation through complete() with a
// message. Events are JSON lines on standard output (emit()).
//
// Everything here runs on the main thread: the platform's answers and the
// engine's callbacks are posted there, so no field needs a lock. Only the
// capture path runs on the capture thread, with state of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dictation_platform.h"
#include "core/event_json.h"
#include "core/speech_engine.h"

namespace vesk_dictation {

inline constexpr std::uint32_t kTapBus = 0;
inline constexpr std::uint32_t kTapBufferFrames = 2048;
inline constexpr std::chrono::milliseconds kHeartbeatInterval{150};
inline constexpr std::chrono::seconds kWatchdogDelay{8};

class DesktopDictation final : public std::enable_shared_from_this<DesktopDictation> {
 public:
  // `started` is the creation time until audio starts.
  static std::shared_ptr<DesktopDictation> create(DictationPlatform platform);

  void start();
  void stop();
  void complete(std::optional<std::string> message);
  void emit(std::string_view type, const EventFields& fields = {});

  const std::string& text() const { return text_; }
  bool finished() const { return finished_; }
  bool stopping() const { return stopping_; }
  bool tapped() const { return tapped_; }

  // Constructed through create() only.
  explicit DesktopDictation(DictationPlatform platform);

 private:
  void after_microphone_access(bool granted);
  void after_supported_locale(const platform::Locale& chosen, std::optional<platform::Locale> supported);
  void use_legacy_engine(const platform::Locale& chosen);
  void use_engine(std::shared_ptr<DictationSpeechEngine> engine, const platform::Locale& chosen);
  void after_prepare(const std::shared_ptr<DictationSpeechEngine>& engine, const platform::Locale& chosen,
                     std::optional<EngineError> error);
  void run_timer_loop(std::shared_ptr<DictationSpeechEngine> engine);
  void stop_audio();
  EngineCallbacks engine_callbacks();

  const DictationPlatform platform_;

  std::shared_ptr<DictationSpeechEngine> speech_;
  std::shared_ptr<platform::AudioEngine> audio_;
  bool tapped_ = false;
  std::string text_;
  bool finished_ = false;
  bool stopping_ = false;
  std::chrono::system_clock::time_point started_;
};

}  // namespace vesk_dictation
