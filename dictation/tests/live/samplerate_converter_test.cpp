// SamplerateConverter: rate conversion as a stream, channel mapping, sample
// kinds, input held back for the next call, and refused formats.
#include "platform_linux/samplerate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vesk_dictation::linux_layer {
namespace {

using platform::AudioFormat;
using platform::ConverterInputStatus;
using platform::ConverterOutputStatus;
using platform::SampleFormat;

// Float mono at 48 kHz in, 16-bit mono at a third of the rate out, so each 2048-frame input buffer
// is worth about 682.7 output frames.
constexpr AudioFormat kMicrophone{SampleFormat::Float32, 48000.0, 1};
constexpr AudioFormat kSpeech{SampleFormat::Int16, 16000.0, 1};

// Writes a 440 Hz tone into every channel, with its phase taken from first_frame so that
// successive buffers join without a jump; for example, the ResamplesAStream test starts buffer i
// at frame 2048 × i. Samples go in through float_channel_data, and every call here uses a Float32
// format.
std::shared_ptr<platform::PCMBuffer> sine(const AudioFormat& format, std::uint32_t frames, std::uint64_t first_frame,
                                          double amplitude) {
  auto buffer = platform::make_pcm_buffer(format, frames);
  for (std::uint32_t channel = 0; channel < format.channels; ++channel) {
    for (std::uint32_t i = 0; i < frames; ++i) {
      buffer->float_channel_data(channel)[i] = static_cast<float>(
          amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(first_frame + i) / format.sample_rate));
    }
  }
  buffer->set_frame_length(frames);
  return buffer;
}

// One conversion that hands over `input` once (or the end of the stream when null).
ConverterOutputStatus convert_once(platform::AudioConverter& converter, platform::PCMBuffer& output,
                                   std::shared_ptr<const platform::PCMBuffer> input,
                                   std::optional<platform::PlatformError>& error) {
  // Convert may ask for input more than once. The first request gets the buffer with HaveData and
  // later ones get NoDataNow with null, so the same samples are never fed twice. A null input
  // answers EndOfStream every time, which is what drives a flush.
  bool handed = false;
  return converter.convert(output, error, [&](ConverterInputStatus& status) -> std::shared_ptr<const platform::PCMBuffer> {
    if (!input) {
      status = ConverterInputStatus::EndOfStream;
      return nullptr;
    }
    status = handed ? ConverterInputStatus::NoDataNow : ConverterInputStatus::HaveData;
    if (handed) return nullptr;
    handed = true;
    return input;
  });
}

TEST(SamplerateConverter, ResamplesAStreamWithoutLosingFrames) {
  auto converter = SamplerateConverter::make(kMicrophone, kSpeech);
  ASSERT_TRUE(converter);
  std::vector<std::int16_t> converted;
  std::optional<platform::PlatformError> error;
  const int buffers = 20;
  for (int i = 0; i < buffers; ++i) {
    // The capacity is 715 frames: the 683 frames that one input buffer rounds up to, plus a margin
    // of 32 for uneven output from the filter.
    auto output = platform::make_pcm_buffer(kSpeech, 683 + 32);
    const auto status = convert_once(*converter, *output, sine(kMicrophone, 2048, 2048ull * i, 0.5), error);
    ASSERT_NE(status, ConverterOutputStatus::Error);
    converted.insert(converted.end(), output->int16_channel_data(0), output->int16_channel_data(0) + output->frame_length());
  }
  // Flush what the filter holds back.
  for (int i = 0; i < 8; ++i) {
    auto output = platform::make_pcm_buffer(kSpeech, 715);
    convert_once(*converter, *output, nullptr, error);
    converted.insert(converted.end(), output->int16_channel_data(0), output->int16_channel_data(0) + output->frame_length());
  }
  EXPECT_FALSE(error);
  // There are 20 × 2048 = 40960 input frames, and a third of that is 13653.3. Landing within 2
  // frames of this means no frames were lost or repeated across the calls and the flush.
  EXPECT_NEAR(static_cast<double>(converted.size()), 2048.0 * buffers / 3.0, 2.0);
  // The 440 Hz tone keeps its amplitude (away from the filter's edges).
  std::int16_t peak = 0;
  // Skips 1000 samples at each end, where the filter ramps. The peak must be 16384 (0.5 × 32768),
  // within about ±983.
  for (std::size_t i = 1000; i < converted.size() - 1000; ++i) peak = std::max<std::int16_t>(peak, std::abs(converted[i]));
  EXPECT_NEAR(peak, 0.5 * 32768, 0.03 * 32768);
}

TEST(SamplerateConverter, CopiesEqualRatesAndMapsChannels) {
  const AudioFormat stereo{SampleFormat::Float32, 48000.0, 2};
  auto input = sine(stereo, 256, 0, 0.25);
  // Channel 1 holds a constant -1, so mixing it in or picking it would show. The mono result must
  // equal channel 0 exactly, which is possible because equal rates involve no filtering.
  for (std::uint32_t i = 0; i < 256; ++i) input->float_channel_data(1)[i] = -1.0f;

  auto to_mono = SamplerateConverter::make(stereo, kMicrophone);
  auto mono = platform::make_pcm_buffer(kMicrophone, 300);
  std::optional<platform::PlatformError> error;
  EXPECT_EQ(convert_once(*to_mono, *mono, input, error), ConverterOutputStatus::HaveData);
  ASSERT_EQ(mono->frame_length(), 256u);
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(mono->float_channel_data(0)[i], input->float_channel_data(0)[i]);

  auto to_stereo = SamplerateConverter::make(kMicrophone, stereo);
  auto both = platform::make_pcm_buffer(stereo, 300);
  EXPECT_EQ(convert_once(*to_stereo, *both, mono, error), ConverterOutputStatus::HaveData);
  // Going from mono to stereo, channel 1 gets an exact copy of the single channel.
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(both->float_channel_data(1)[i], mono->float_channel_data(0)[i]);

  // Float to 16-bit: full scale saturates instead of wrapping.
  auto to_integers = SamplerateConverter::make(kMicrophone, AudioFormat{SampleFormat::Int16, 48000.0, 1});
  auto loud = sine(kMicrophone, 4, 0, 0.0);
  loud->float_channel_data(0)[0] = 1.0f;
  loud->float_channel_data(0)[1] = -1.0f;
  loud->float_channel_data(0)[2] = 2.0f;
  loud->float_channel_data(0)[3] = 0.5f;
  auto integers = platform::make_pcm_buffer(AudioFormat{SampleFormat::Int16, 48000.0, 1}, 8);
  EXPECT_EQ(convert_once(*to_integers, *integers, loud, error), ConverterOutputStatus::HaveData);
  const std::int16_t* samples = integers->int16_channel_data(0);
  // Scaling is by 32768 with clamping: 1.0 and 2.0 both saturate at 32767, -1.0 gives -32768, and
  // 0.5 gives 16384.
  EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 4), (std::vector<std::int16_t>{32767, -32768, 32767, 16384}));
  EXPECT_FALSE(error);
}

// 250 frames cannot fit one 100-frame output. The rest must come out of later calls that offer
// nothing new, and all 250 must appear exactly once, in order.
TEST(SamplerateConverter, InputThatDoesNotFitWaitsForTheNextCall) {
  auto converter = SamplerateConverter::make(kMicrophone, kMicrophone);
  auto input = sine(kMicrophone, 250, 0, 0.5);
  std::optional<platform::PlatformError> error;
  std::vector<float> out;
  for (int call = 0; call < 4; ++call) {
    auto output = platform::make_pcm_buffer(kMicrophone, 100);
    if (call == 0) {
      convert_once(*converter, *output, input, error);
    } else {
      converter->convert(*output, error, [](ConverterInputStatus& status) {
        status = ConverterInputStatus::NoDataNow;  // nothing new: only what waits
        return std::shared_ptr<const platform::PCMBuffer>();
      });
    }
    out.insert(out.end(), output->float_channel_data(0), output->float_channel_data(0) + output->frame_length());
  }
  ASSERT_EQ(out.size(), 250u);
  for (std::uint32_t i = 0; i < 250; ++i) ASSERT_EQ(out[i], input->float_channel_data(0)[i]);
}

TEST(SamplerateConverter, RefusesFormatsItCannotConvert) {
  // Refused formats: zero rate, zero channels, a NaN rate, and one channel more than
  // kMaxBufferChannels. Each is checked both as input and as output.
  const AudioFormat refused[] = {
      {SampleFormat::Float32, 0.0, 1},
      {SampleFormat::Float32, 48000.0, 0},
      {SampleFormat::Float32, std::nan(""), 1},
      {SampleFormat::Float32, 48000.0, platform::kMaxBufferChannels + 1},
  };
  for (const auto& format : refused) {
    EXPECT_FALSE(SamplerateConverter::make(format, kSpeech));
    EXPECT_FALSE(SamplerateConverter::make(kMicrophone, format));
  }
  // 10 Hz to 48000 Hz is a ratio of 4800.
  EXPECT_FALSE(SamplerateConverter::make({SampleFormat::Float32, 10.0, 1}, kMicrophone)) << "ratio beyond 256";

  auto converter = SamplerateConverter::make(kMicrophone, kSpeech);
  std::optional<platform::PlatformError> error;
  // An output buffer in the input's own format, instead of kSpeech, makes convert return Error and
  // set error.
  auto wrong_output = platform::make_pcm_buffer(kMicrophone, 800);
  EXPECT_EQ(convert_once(*converter, *wrong_output, sine(kMicrophone, 2048, 0, 0.5), error), ConverterOutputStatus::Error);
  EXPECT_TRUE(error);
  // Cleared so that the next check sees only the second failure.
  error.reset();
  auto output = platform::make_pcm_buffer(kSpeech, 800);
  // A 44100 Hz buffer handed to a converter made for 48000 Hz input is refused at convert time.
  EXPECT_EQ(convert_once(*converter, *output, sine({SampleFormat::Float32, 44100.0, 1}, 2048, 0, 0.5), error),
            ConverterOutputStatus::Error);
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
