// AudioConverter: converts captured buffers from one audio format to another
// (sample rate, sample kind, channel count), keeping its own state between
// calls so that a stream of buffers converts without gaps.
//
// convert() pulls its input through an input block, which it may call several
// times within one conversion. The block answers with a buffer and
// ConverterInputStatus::HaveData, or with no buffer and NoDataNow (nothing
// more for this call) or EndOfStream (flush what is held back). The result is
// ConverterOutputStatus::Error with `error` set on failure; otherwise the
// output buffer's frame length tells how many frames were produced.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/pcm_buffer.h"
#include "platform/platform_error.h"

namespace vesk_dictation::platform {

enum class ConverterInputStatus { HaveData = 0, NoDataNow = 1, EndOfStream = 2 };
enum class ConverterOutputStatus { HaveData = 0, InputRanDry = 1, EndOfStream = 2, Error = 3 };
// Whether the converter feeds leading frames to settle its filter before the
// first real ones. None (2) adds no priming frames.
enum class ConverterPrimeMethod { Pre = 0, Normal = 1, None = 2 };

using ConverterInputBlock = std::function<std::shared_ptr<const PCMBuffer>(ConverterInputStatus& status)>;

class AudioConverter {
 public:
  virtual ~AudioConverter() = default;
  virtual void set_prime_method(ConverterPrimeMethod method) = 0;
  virtual ConverterOutputStatus convert(PCMBuffer& output, std::optional<PlatformError>& error,
                                        const ConverterInputBlock& input) = 0;
};

class AudioConverterFactory {
 public:
  virtual ~AudioConverterFactory() = default;
  // A converter between the two formats, or null when none can be made.
  virtual std::shared_ptr<AudioConverter> make_converter(const AudioFormat& from, const AudioFormat& to) = 0;
};

}  // namespace vesk_dictation::platform
