// SamplerateConverter: the audio converter of the Linux layer, over
// libsamplerate. It maps channels (target channel c takes source channel c,
// or the last source channel when there are fewer), converts the sample rate
// as a continuous stream (state carries over from one buffer to the next)
// and writes float or 16-bit samples. Input that does not fit the output
// buffer waits for the next call. Equal rates are copied without filtering.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/audio_converter.h"

struct SRC_STATE_tag;

namespace vesk_dictation::linux_layer {

class SamplerateConverter final : public platform::AudioConverter {
 public:
  // Null when no converter between the formats can be made.
  static std::shared_ptr<SamplerateConverter> make(const platform::AudioFormat& from, const platform::AudioFormat& to);
  ~SamplerateConverter() override;
  SamplerateConverter(const SamplerateConverter&) = delete;
  SamplerateConverter& operator=(const SamplerateConverter&) = delete;

  // libsamplerate adds no priming frames of its own: every method converts
  // the same way.
  void set_prime_method(platform::ConverterPrimeMethod) override {}
  platform::ConverterOutputStatus convert(platform::PCMBuffer& output, std::optional<platform::PlatformError>& error,
                                          const platform::ConverterInputBlock& input) override;

 private:
  SamplerateConverter(const platform::AudioFormat& from, const platform::AudioFormat& to, SRC_STATE_tag* state);
  void append_input(const platform::PCMBuffer& buffer);
  void write_output(platform::PCMBuffer& output, std::size_t frames);

  const platform::AudioFormat from_;
  const platform::AudioFormat to_;
  SRC_STATE_tag* state_;  // null when the rates are equal
  std::vector<float> pending_;  // interleaved frames in the target channel layout, not yet converted
  std::vector<float> scratch_;  // interleaved converted frames
};

class SamplerateConverterFactory final : public platform::AudioConverterFactory {
 public:
  std::shared_ptr<platform::AudioConverter> make_converter(const platform::AudioFormat& from,
                                                           const platform::AudioFormat& to) override {
    return SamplerateConverter::make(from, to);
  }
};

}  // namespace vesk_dictation::linux_layer
