// The older recognizer interface over pocketsphinx: one utterance per request.
#include "platform_linux/sphinx_recognition.h"

#include <cmath>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "platform_linux/samplerate_converter.h"
#include "platform_linux/sphinx_decoder.h"

namespace vesk_dictation::linux_layer {
namespace {

// What the task and its thread share. The handler is called with the mutex
// held, after a look at `cancelled`, so no call can follow cancel().
struct TaskState {
  SphinxModel model;
  std::shared_ptr<platform::RecognitionRequest> request;
  platform::RecognitionHandler handler;
  std::mutex mutex;
  bool cancelled = false;

  // Returns false once cancelled, which tells the worker to stop. The handler runs with the mutex
  // held, so cancel() waits for a call that is already running.
  bool report(std::optional<platform::RecognitionResult> result, std::optional<platform::PlatformError> error) {
    std::lock_guard lock(mutex);
    if (cancelled) return false;
    handler(std::move(result), std::move(error));
    return true;
  }
  bool is_cancelled() {
    std::lock_guard lock(mutex);
    return cancelled;
  }
};

class SphinxRecognitionTask final : public platform::RecognitionTask {
 public:
  explicit SphinxRecognitionTask(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}
  // The flag is set before the request is abandoned, so anything the worker reports after its
  // next() returns is dropped by report().
  void cancel() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->cancelled = true;
    }
    state_->request->abandon();
  }

 private:
  std::shared_ptr<TaskState> state_;
};

platform::PlatformError recognition_failed() {
  return platform::PlatformError{"Speech recognition failed while decoding the audio."};
}

// Converts `buffer` (or flushes the converter when it is null) and decodes the result.
bool decode(platform::AudioConverter& converter, SphinxDecoder& decoder, std::shared_ptr<const platform::PCMBuffer> buffer,
            double input_rate, bool& produced) {
  const std::uint32_t frames = buffer ? buffer->frame_length() : 0;
  // The capacity is scaled by the rate ratio plus 64 frames. A 4410-frame buffer at 44100 Hz gives
  // ceil(4410 × 16000 / 44100) = 1600, plus 64, or 1664. On a flush, frames is 0, so each pass has
  // room for only 64 frames.
  const auto capacity = static_cast<std::uint32_t>(std::ceil(frames * kDecoderFormat.sample_rate / input_rate)) + 64;
  auto output = platform::make_pcm_buffer(kDecoderFormat, capacity);
  if (!output) return false;
  bool handed_over = false;
  std::optional<platform::PlatformError> error;
  // The input block hands the buffer over once and then answers NoDataNow, so one convert call
  // never consumes it twice. A null buffer is signalled as EndOfStream, which drains what the
  // converter still holds.
  const auto status = converter.convert(*output, error, [&](platform::ConverterInputStatus& status_out) {
    if (!buffer) {
      status_out = platform::ConverterInputStatus::EndOfStream;
      return std::shared_ptr<const platform::PCMBuffer>();
    }
    if (handed_over) {
      status_out = platform::ConverterInputStatus::NoDataNow;
      return std::shared_ptr<const platform::PCMBuffer>();
    }
    handed_over = true;
    status_out = platform::ConverterInputStatus::HaveData;
    return buffer;
  });
  if (status == platform::ConverterOutputStatus::Error || error) return false;
  // The flush loop below keeps asking while this is true. An empty output still reaches process(),
  // which accepts an empty span.
  produced = output->frame_length() > 0;
  return decoder.process(std::span<const std::int16_t>(output->int16_channel_data(0), output->frame_length()));
}

void recognize(const std::shared_ptr<TaskState>& state) {
  // Each task loads its own decoder with the default full live search, and the whole capture is
  // decoded as one utterance.
  auto decoder = SphinxDecoder::load(state->model);
  if (!decoder || !decoder->start_utterance()) {
    state->report(std::nullopt, platform::PlatformError{"The on-device speech model could not be loaded."});
    return;
  }
  const bool partial_results = state->request->should_report_partial_results();
  std::shared_ptr<platform::AudioConverter> converter;
  double input_rate = 0;
  std::string last;
  std::shared_ptr<const platform::PCMBuffer> buffer;
  // The converter and input_rate come from the first buffer's format, and every later buffer is
  // converted as if it had that format.
  while (state->request->next(buffer)) {
    if (!converter) {
      input_rate = buffer->format().sample_rate;
      converter = SamplerateConverter::make(buffer->format(), kDecoderFormat);
      if (!converter) {
        state->report(std::nullopt, platform::PlatformError{"The audio cannot be converted for speech recognition."});
        return;
      }
    }
    bool produced = false;
    if (!decode(*converter, *decoder, buffer, input_rate, produced)) {
      state->report(std::nullopt, recognition_failed());
      return;
    }
    const std::string words = decoder->hypothesis();
    // A partial result is reported only when it is non-empty and differs from the last one
    // reported. A false return means the task was cancelled, so the worker stops.
    if (partial_results && !words.empty() && words != last) {
      if (!state->report(platform::RecognitionResult{words, false}, std::nullopt)) return;
      last = words;
    }
  }
  // The request's next() also returns false after an abandon, so cancellation is checked before
  // flushing.
  if (state->is_cancelled()) return;
  // The audio has ended: flush the converter, then the final result.
  for (bool produced = (converter != nullptr); produced;) {
    if (!decode(*converter, *decoder, nullptr, input_rate, produced)) {
      state->report(std::nullopt, recognition_failed());
      return;
    }
  }
  if (!decoder->end_utterance()) {
    state->report(std::nullopt, recognition_failed());
    return;
  }
  // The final result is reported even when its text is empty, for instance when no audio arrived
  // at all.
  state->report(platform::RecognitionResult{decoder->hypothesis(), true}, std::nullopt);
}

}  // namespace

// A model that exists but may not be read still counts as available; only Missing makes the
// recognizer unavailable.
bool SphinxRecognizer::is_available() { return model_.access() != ModelAccess::Missing; }

std::shared_ptr<platform::RecognitionTask> SphinxRecognizer::recognition_task(
    std::shared_ptr<platform::RecognitionRequest> request, platform::RecognitionHandler handler) {
  auto state = std::make_shared<TaskState>();
  state->model = model_;
  state->request = std::move(request);
  state->handler = std::move(handler);
  // The detached thread holds its own reference to the state, so the returned task may be dropped
  // while decoding goes on.
  std::thread([state] { recognize(state); }).detach();
  return std::make_shared<SphinxRecognitionTask>(state);
}

std::shared_ptr<platform::SpeechRecognizer> SphinxRecognitionPlatform::make_recognizer(const platform::Locale& locale) {
  // Only the language code is checked, so any English region gets a recognizer.
  if (locale.language_code() != "en") return nullptr;
  return std::make_shared<SphinxRecognizer>(model_);
}

void SphinxRecognitionPlatform::request_authorization(std::function<void(platform::SpeechAuthorizationStatus)> answer) {
  // The answer is given synchronously, on the caller's thread.
  answer(model_.access() == ModelAccess::Refused ? platform::SpeechAuthorizationStatus::Denied
                                                 : platform::SpeechAuthorizationStatus::Authorized);
}

}  // namespace vesk_dictation::linux_layer
