// The microphone level of a captured buffer.
#include "core/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_platform.h"

namespace vesk_dictation {
namespace {

using testing::constant_buffer;
constexpr platform::AudioFormat kMono{platform::SampleFormat::Float32, 48000.0, 1};

TEST(MicrophoneLevel, MapsDecibelsFullScaleOntoZeroToOne) {
  struct Case {
    const char* name;
    float sample;  // a constant signal: its rms is its value
    double level;
  };
  const Case cases[] = {
      {"silence", 0.0f, 0.0},
      {"full scale", 1.0f, 1.0},
      {"above full scale is clamped", 4.0f, 1.0},
      {"-30 dBFS", std::pow(10.0f, -1.5f), 0.5},
      {"-55 dBFS", std::pow(10.0f, -55.0f / 20.0f), 0.0},
      {"-5 dBFS", std::pow(10.0f, -5.0f / 20.0f), 1.0},
      {"-40 dBFS", 0.01f, 0.3},
      {"below the rms floor", 1e-7f, 0.0},
      {"negative samples count by their square", -std::pow(10.0f, -1.5f), 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Single-precision accumulation over 2,048 samples leaves a few millionths.
    EXPECT_NEAR(microphone_level(*constant_buffer(kMono, 2048, c.sample)), c.level, 1e-5);
  }
}

TEST(MicrophoneLevel, BuffersWithoutUsableSamplesReadAsSilence) {
  // No float channel data (16-bit samples).
  auto integers = platform::make_pcm_buffer({platform::SampleFormat::Int16, 16000.0, 1}, 64);
  integers->set_frame_length(64);
  for (int i = 0; i < 64; ++i) integers->int16_channel_data(0)[i] = 30000;
  EXPECT_EQ(microphone_level(*integers), 0.0);
  // No frames.
  auto empty = constant_buffer(kMono, 64, 1.0f);
  empty->set_frame_length(0);
  EXPECT_EQ(microphone_level(*empty), 0.0);
  // A NaN sample.
  auto broken = constant_buffer(kMono, 64, 0.5f);
  broken->float_channel_data(0)[10] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(microphone_level(*broken), 0.0);
}

TEST(MicrophoneLevel, UsesChannelZeroOverTheFrameLengthOnly) {
  platform::AudioFormat stereo{platform::SampleFormat::Float32, 48000.0, 2};
  auto buffer = constant_buffer(stereo, 2048, 0.0f);
  for (int i = 0; i < 2048; ++i) buffer->float_channel_data(1)[i] = 1.0f;  // loud channel 1 is ignored
  EXPECT_EQ(microphone_level(*buffer), 0.0);

  auto partly = constant_buffer(kMono, 2048, 1.0f);
  for (int i = 1024; i < 2048; ++i) partly->float_channel_data(0)[i] = 0.0f;
  partly->set_frame_length(1024);  // the silent half lies past the frame length
  EXPECT_EQ(microphone_level(*partly), 1.0);
}

}  // namespace
}  // namespace vesk_dictation
