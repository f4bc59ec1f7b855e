// DesktopDictation's capture path: conversion, feeding the engine, levels
// and failed conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/capture_path.h"
#include "core/messages.h"
#include "support/controller_harness.h"

namespace vesk_dictation {
namespace {

using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::FakeConverter;

// The "level" events that carry a measured level (not the heartbeat).
std::vector<nlohmann::json> measured_levels(const ControllerHarness& h) {
  // Heartbeat "level" events carry no "level" field, so this presence check keeps only metered
  // ones. Events stay in emission order, so counts taken before and after a capture can be
  // compared.
  std::vector<nlohmann::json> levels;
  for (const auto& event : h.events()) {
    if (event.at("type") == "level" && event.contains("level")) levels.push_back(event);
  }
  return levels;
}

// Each row traces ceil(frames × target ÷ input) + 32. For example, 2048 × 16000 ÷ 48000 = 682.67,
// which rounds up to 683, and adding 32 gives 715. Zero frames still give the 32 margin.
TEST(OutputCapacity, IsTheResampledFrameCountRoundedUpPlus32) {
  struct Case {
    std::uint32_t frames;
    double input_rate, target_rate;
    std::optional<std::uint32_t> capacity;
  };
  const Case cases[] = {
      {2048, 48000, 16000, 715},  // ceil(682.67) + 32
      {2048, 44100, 16000, 776},  // ceil(743.04) + 32
      {2048, 48000, 48000, 2080},
      {2048, 16000, 48000, 6176},
      {0, 48000, 16000, 32},
      {2048, 1e-6, 48000, std::nullopt},  // does not fit 32 bits
      {2048, 48000, std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " " << c.input_rate << " -> " << c.target_rate);
    // A result too big for 32 bits is expected as nullopt, not a wrapped count. A 1e-6 Hz input
    // needs about 9.8e13 frames. A NaN rate also gives nullopt.
    EXPECT_EQ(output_capacity(c.frames, c.input_rate, c.target_rate), c.capacity);
  }
}

TEST(ControllerCapture, FeedsEachConvertedBufferAndMetersAtMostEvery80Milliseconds) {
  ControllerHarness h;
  auto engine = h.start_listening();
  // 10^(-30/20) = 10^-1.5 ≈ 0.0316 is the amplitude of a −30 dBFS signal, which the test expects
  // to meter as 0.5.
  const float minus_30_dbfs = std::pow(10.0f, -1.5f);

  // Milliseconds after the tap was installed, and whether a level comes.
  const std::pair<int, bool> deliveries[] = {{0, false},  {50, false},  {80, false},  // not strictly more than 0.08 s
                                             {81, true},  {120, false}, {161, false}, {162, true}};
  // The clock moves by the gap since the previous delivery, so each delivery lands at its absolute
  // time after the tap was installed.
  int now = 0;
  // A level comes only when strictly more than 80 ms have passed since the last one. 81 ms is the
  // first. 120 and 161 are within 80 ms of 81, and 162 is 81 ms after it.
  for (const auto& [at, level] : deliveries) {
    h.clock->advance(std::chrono::milliseconds(at - now));
    now = at;
    const auto before = measured_levels(h).size();
    h.capture(minus_30_dbfs);
    // Running the queue lets work posted by the capture emit its events before the count is taken.
    h.queue->run_ready();
    EXPECT_EQ(measured_levels(h).size(), before + (level ? 1 : 0)) << "at " << at << " ms";
  }
  // Every buffer was converted exactly once and fed, in the engine's format.
  ASSERT_EQ(engine->fed.size(), 7u);
  for (const auto& fed : engine->fed) {
    EXPECT_EQ(fed->format(), *engine->wanted_format);
    // 682 frames in a 715-frame buffer match the 48 kHz to 16 kHz row of the capacity table, a 3:1
    // ratio for the harness formats.
    EXPECT_EQ(fed->frame_length(), 682u);
    EXPECT_EQ(fed->frame_capacity(), 715u);
  }
  EXPECT_THAT(h.converters->converter->buffers_per_call, ::testing::Each(1));
  for (const auto& level : measured_levels(h)) EXPECT_NEAR(level.at("level").get<double>(), 0.5, 1e-5);
}

// Each capture comes 100 ms after the last one, past the 80 ms gap, so both are metered. Silence
// at 0 and full scale at 1 bound the range.
TEST(ControllerCapture, TheLevelOfSilenceIsZeroAndOfFullScaleOne) {
  ControllerHarness h;
  h.start_listening();
  h.clock->advance(100ms);
  h.capture(0.0f);
  h.clock->advance(100ms);
  h.capture(1.0f);
  h.queue->run_ready();
  auto levels = measured_levels(h);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].at("level"), 0);
  EXPECT_EQ(levels[1].at("level"), 1);
}

// Three conversions fail, but only the first is reported. The error event and the exit happen
// once, and the tap is removed.
TEST(ControllerCapture, SeveralFailingConversionsWriteOneError) {
  ControllerHarness h;
  h.process->halts = false;  // let every posted failure run
  auto engine = h.start_listening();
  h.converters->converter->mode = FakeConverter::Mode::Fail;
  for (int i = 0; i < 3; ++i) {
    h.clock->advance(100ms);
    h.capture();
  }
  h.queue->run_ready();

  // (Without the halt, a heartbeat already under way may still follow.)
  EXPECT_THAT(h.types_without_levels(), ::testing::ElementsAre("preparing", "listening", "error"));
  for (const auto& event : h.events()) {
    if (event.at("type") == "error") {
      EXPECT_EQ(event.at("message"), std::string(messages::kMicrophoneInterrupted));
    }
  }
  EXPECT_TRUE(engine->fed.empty());
  EXPECT_TRUE(measured_levels(h).empty()) << "a failed conversion gives no level";
  EXPECT_EQ(h.process->exits, 1);
  EXPECT_FALSE(h.audio->tap_installed());
}

// A conversion that yields no frames leaves nothing to feed, yet the buffer is still metered,
// unlike a failed conversion.
TEST(ControllerCapture, AConversionWithoutFramesIsNotFedButStillMetered) {
  ControllerHarness h;
  auto engine = h.start_listening();
  h.converters->converter->mode = FakeConverter::Mode::NoFrames;
  h.clock->advance(100ms);
  h.capture();
  h.queue->run_ready();
  EXPECT_TRUE(engine->fed.empty());
  EXPECT_EQ(measured_levels(h).size(), 1u);
}

// Without an output buffer the capture is dropped before conversion. There is no level, no feed,
// no error event and no exit.
TEST(ControllerCapture, ABufferWithoutAnOutputBufferIsDroppedSilently) {
  ControllerHarness h;
  h.audio->format.sample_rate = 1.0;  // 2,048 frames at 1 Hz would need 32 million frames at 16 kHz
  auto engine = h.start_listening();
  h.clock->advance(100ms);
  h.capture();
  h.queue->run_ready();
  EXPECT_TRUE(engine->fed.empty());
  EXPECT_TRUE(h.converters->converter->output_capacities.empty()) << "nothing was converted";
  EXPECT_TRUE(measured_levels(h).empty());
  EXPECT_EQ(h.process->exits, 0);
}

}  // namespace
}  // namespace vesk_dictation
