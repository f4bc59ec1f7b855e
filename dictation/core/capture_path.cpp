// CapturePath: conversion, feeding and level metering of captured buffers.
#include "core/capture_path.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/level_meter.h"

namespace vesk_dictation {

std::optional<std::uint32_t> output_capacity(std::uint32_t frames, double input_rate, double target_rate) {
  const double resampled = std::ceil(static_cast<double>(frames) * target_rate / input_rate);
  const double limit = static_cast<double>(std::numeric_limits<std::uint32_t>::max() - kExtraOutputFrames);
  if (!std::isfinite(resampled) || resampled < 0 || resampled > limit) return std::nullopt;
  return static_cast<std::uint32_t>(resampled) + kExtraOutputFrames;
}

CapturePath::CapturePath(platform::AudioFormat input_format, platform::AudioFormat target_format,
                         std::shared_ptr<platform::AudioConverter> converter,
                         std::shared_ptr<DictationSpeechEngine> engine, std::shared_ptr<platform::Clock> clock,
                         std::chrono::steady_clock::time_point last_level, Reports reports)
    : input_format_(input_format),
      target_format_(target_format),
      converter_(std::move(converter)),
      engine_(std::move(engine)),
      clock_(std::move(clock)),
      last_level_(last_level),
      reports_(std::move(reports)) {}

void CapturePath::handle(const std::shared_ptr<const platform::PCMBuffer>& captured) {
  // An output buffer in the target format; without one the captured buffer
  // is dropped and nothing else happens for it.
  auto capacity = output_capacity(captured->frame_length(), input_format_.sample_rate, target_format_.sample_rate);
  if (!capacity) return;
  auto output = platform::make_pcm_buffer(target_format_, *capacity);
  if (!output) return;

  // The captured buffer is handed over on the first call of the input
  // block and nothing on later calls, so it is converted exactly once.
  bool handed_over = false;
  std::optional<platform::PlatformError> error;
  const auto status = converter_->convert(
      *output, error, [&](platform::ConverterInputStatus& input_status) -> std::shared_ptr<const platform::PCMBuffer> {
        if (handed_over) {
          input_status = platform::ConverterInputStatus::NoDataNow;
          return nullptr;
        }
        handed_over = true;
        input_status = platform::ConverterInputStatus::HaveData;
        return captured;
      });

  // A failed conversion ends the dictation: no feed, no level.
  if (status == platform::ConverterOutputStatus::Error || error) {
    reports_.conversion_failed();
    return;
  }

  // The converter may hold back frames for its next call: only what it
  // produced is fed.
  if (output->frame_length() > 0) engine_->feed(std::move(output));

  // At most one level per 0.08 seconds (strictly more must have passed), so
  // that the front end is not flooded.
  const auto now = clock_->monotonic_now();
  if (now - last_level_ > kLevelInterval) {
    last_level_ = now;
    reports_.level(microphone_level(*captured));
  }
}

}  // namespace vesk_dictation
