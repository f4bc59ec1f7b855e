// DictationSpeechEngine: the interface through which the dictation controller
// drives a speech engine, and DictationFailure, the failure value that an
// engine raises with a user-facing message.
//
// Calling order: creation, prepare() once, feed() any number of times from
// the capture thread, finish() at most once, then cancel() once when the
// dictation ends through the controller (also after finish(), and also while
// prepare() may still be waiting).
//
// Threads: prepare(), finish() and cancel() are called on the main thread,
// and every callback and completion of an engine runs on the main thread,
// except on_download, which may come from wherever preparation runs. feed()
// is called on the capture thread and never waits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/pcm_buffer.h"
#include "platform/platform_error.h"
#include "platform/progress.h"

namespace vesk_dictation {

struct DictationFailure {
  std::string message;    // shown to the user; also the localized description
  bool settings = false;  // the remedy lies in the system's settings
};

// A failure of an engine: one of its own, or one that the platform reported.
using EngineError = std::variant<DictationFailure, platform::PlatformError>;

std::string localized_description(const EngineError& error);

using EngineCompletion = std::function<void(std::optional<EngineError> error)>;

struct EngineCallbacks {
  // The whole transcript so far, never a difference.
  std::function<void(const std::string& text)> on_text;
  // Recognition ended: without an error after the last words, or with the
  // error that ended it.
  std::function<void(std::optional<EngineError> error)> on_end;
  // Speech-language assets must be downloaded before the engine can run.
  std::function<void(std::shared_ptr<platform::Progress> progress)> on_download;
};

class DictationSpeechEngine {
 public:
  virtual ~DictationSpeechEngine() = default;

  // The format in which the engine wants its audio; none means the
  // microphone's own format. Known once preparation has succeeded.
  virtual std::optional<platform::AudioFormat> format() const = 0;
  // The longest dictation in seconds, counted from the moment audio starts.
  virtual int limit() const = 0;

  virtual void prepare(EngineCallbacks callbacks, EngineCompletion done) = 0;
  virtual void feed(std::shared_ptr<const platform::PCMBuffer> buffer) = 0;
  // No more audio will come: the engine delivers its last words, then calls
  // on_end; the completion follows.
  virtual void finish(EngineCompletion done) = 0;
  virtual void cancel() = 0;
};

}  // namespace vesk_dictation
