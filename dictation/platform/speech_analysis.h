// The analyzer interface of on-device speech recognition: a transcriber
// module that reports results for one locale, an analyzer that reads an
// AnalyzerInputStream and drives its modules, and the inventory of the
// speech-language assets that the modules need.
//
// Completions and result callbacks may arrive on any thread. A transcriber's
// results are read once: results in order, then the end (with an error when
// reading failed). The sequence ends after the analyzer has finished its
// input, or after it was cancelled.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/analyzer_input_stream.h"
#include "platform/locale.h"
#include "platform/pcm_buffer.h"
#include "platform/platform_error.h"
#include "platform/progress.h"

namespace vesk_dictation::platform {

using Completion = std::function<void(std::optional<PlatformError> error)>;

struct TranscriptionResult {
  std::string text;  // plain characters of the result
  bool is_final = false;
};

class SpeechTranscriber {
 public:
  virtual ~SpeechTranscriber() = default;
  virtual void read_results(std::function<void(TranscriptionResult result)> on_result,
                            std::function<void(std::optional<PlatformError> error)> on_end) = 0;
};

using SpeechModules = std::vector<std::shared_ptr<SpeechTranscriber>>;

class SpeechAnalyzer {
 public:
  virtual ~SpeechAnalyzer() = default;
  virtual void prepare_to_analyze(const AudioFormat& format, Completion done) = 0;
  // Starts reading `input`; the completion tells whether analysis started.
  virtual void start(std::shared_ptr<AnalyzerInputStream> input, Completion done) = 0;
  // Analyzes every input up to the end of the stream, finalizes the last
  // results, and then completes.
  virtual void finalize_and_finish_through_end_of_input(Completion done) = 0;
  // Abandons analysis; returns at once, the analyzer winds down on its own.
  virtual void cancel_and_finish_now() = 0;
};

// A request keeps itself alive while download_and_install runs, until its
// completion has been called.
class AssetInstallationRequest {
 public:
  virtual ~AssetInstallationRequest() = default;
  virtual std::shared_ptr<Progress> progress() = 0;
  virtual void download_and_install(Completion done) = 0;
};

// What the asset inventory answers: no request when every asset is present,
// a request to run otherwise, or a failure.
using AssetRequestAnswer = std::variant<std::shared_ptr<AssetInstallationRequest>, PlatformError>;

class SpeechAnalysisPlatform {
 public:
  virtual ~SpeechAnalysisPlatform() = default;
  // The analyzer interface exists on this system and its transcriber can run.
  virtual bool transcriber_available() = 0;
  // A locale that the transcriber supports and that is equivalent to the
  // given one, or none.
  virtual void supported_locale(const Locale& locale, std::function<void(std::optional<Locale>)> answer) = 0;
  // A transcriber for the locale that reports provisional results, later
  // replaced by final ones.
  virtual std::shared_ptr<SpeechTranscriber> make_transcriber(const Locale& locale) = 0;
  virtual std::shared_ptr<SpeechAnalyzer> make_analyzer(const SpeechModules& modules) = 0;
  // Answers with a null request when every asset is present.
  virtual void asset_installation_request(const SpeechModules& modules,
                                          std::function<void(AssetRequestAnswer answer)> answer) = 0;
  virtual std::optional<AudioFormat> best_available_audio_format(const SpeechModules& modules) = 0;
};

}  // namespace vesk_dictation::platform
