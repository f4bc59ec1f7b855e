// AlsaAudioEngine reading a capture file through ALSA's file device (the
// test configuration is selected with ALSA_CONFIG_PATH for this process): the
// samples reach the tap in order and unchanged, silence follows the end of
// the file, and a stop hands over everything that was due by then.
#include "platform_linux/alsa_audio_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "harness/synthetic_speech.h"

namespace vesk_dictation::linux_layer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr std::uint32_t kFrames = 2048;

// Collects what the tap delivers, as 16-bit values again.
struct Collected {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int16_t> samples;
  std::size_t buffers = 0;
  // Capture began no later than this: a buffer is handed over once its last
  // frame is due, never earlier.
  std::optional<Clock::time_point> latest_origin;

  platform::AudioTapBlock tap() {
    return [this](const std::shared_ptr<const platform::PCMBuffer>& buffer) {
      std::lock_guard lock(mutex);
      const auto now = Clock::now();
      const float* data = buffer->float_channel_data(0);
      for (std::uint32_t i = 0; i < buffer->frame_length(); ++i) {
        samples.push_back(static_cast<std::int16_t>(data[i] * 32768.0f));
      }
      ++buffers;
      const auto origin = now - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(static_cast<double>(samples.size()) / kRate));
      if (!latest_origin || origin < *latest_origin) latest_origin = origin;
      changed.notify_all();
    };
  }
  bool wait_for_buffers(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return buffers >= count; });
  }
};

class AlsaCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.path().empty());
    harness::write_text(directory_.file("asound.conf"), harness::capture_configuration(directory_.file("capture.raw")));
    ::setenv("ALSA_CONFIG_PATH", directory_.file("asound.conf").c_str(), 1);
    silence_alsa_errors();
  }
  void TearDown() override { ::unsetenv("ALSA_CONFIG_PATH"); }

  // Starts an engine on `samples`; the tap feeds `collected`.
  std::unique_ptr<AlsaAudioEngine> start(const std::vector<std::int16_t>& samples, Collected& collected) {
    harness::write_raw(directory_.file("capture.raw"), samples);
    auto engine = std::make_unique<AlsaAudioEngine>();
    const auto format = engine->input_node().output_format(0);
    EXPECT_EQ(format, (platform::AudioFormat{platform::SampleFormat::Float32, kRate, 1}));
    engine->input_node().install_tap(0, kFrames, format, collected.tap());
    engine->prepare();
    EXPECT_FALSE(engine->start().has_value());
    return engine;
  }

  harness::TemporaryDirectory directory_;
};

// Distinct non-zero values, so that a repeat or a gap shows.
std::vector<std::int16_t> numbered(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(1 + i % 30000);
  return samples;
}

TEST_F(AlsaCapture, AfterTheFileEndsTheDeviceGivesSilenceNotTheLastSamplesAgain) {
  const auto file = numbered(3000);  // ends within the second buffer
  Collected collected;
  auto engine = start(file, collected);
  ASSERT_TRUE(collected.wait_for_buffers(4));
  engine->stop();

  std::lock_guard lock(collected.mutex);
  ASSERT_GE(collected.samples.size(), 4u * kFrames);
  const std::vector<std::int16_t> head(collected.samples.begin(), collected.samples.begin() + 3000);
  EXPECT_EQ(head, file);
  const auto first_nonzero = std::find_if(collected.samples.begin() + 3000, collected.samples.end(),
                                          [](std::int16_t sample) { return sample != 0; });
  EXPECT_EQ(first_nonzero, collected.samples.end())
      << "sample " << (first_nonzero - collected.samples.begin()) << " after the end of the file is not silent";
}

TEST_F(AlsaCapture, AStopHandsOverEverythingDueByThenInOrder) {
  const auto file = numbered(static_cast<std::size_t>(kRate) * 10);
  Collected collected;
  const auto before_start = Clock::now();
  auto engine = start(file, collected);
  ASSERT_TRUE(collected.wait_for_buffers(5));
  // Stop three quarters into a buffer, with no delivery in between: most of
  // that buffer is due, none of it handed over yet. (What the stop hands
  // over may come before it is due, so the bound on the start of capture is
  // taken from the deliveries before the stop.)
  Clock::time_point latest_origin;
  std::size_t delivered_frames = 0;
  for (;;) {
    Clock::time_point target;
    {
      std::lock_guard lock(collected.mutex);
      delivered_frames = collected.samples.size();
      latest_origin = *collected.latest_origin;
      target = latest_origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                              (static_cast<double>(delivered_frames) + 0.75 * kFrames) / kRate));
    }
    std::this_thread::sleep_until(target);
    std::lock_guard lock(collected.mutex);
    if (collected.samples.size() == delivered_frames) break;
  }

  engine->stop();
  const auto after_stop = Clock::now();

  std::lock_guard lock(collected.mutex);
  const auto due = [](Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count() * kRate; };
  EXPECT_GT(collected.samples.size(), delivered_frames)
      << "the stop hands over the audio captured since the last buffer";
  EXPECT_LE(static_cast<double>(collected.samples.size()), due(after_stop - before_start) + kFrames)
      << "and nothing that was not due";
  ASSERT_LE(collected.samples.size(), file.size());
  EXPECT_TRUE(std::equal(collected.samples.begin(), collected.samples.end(), file.begin()))
      << "every sample once, in order";
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
