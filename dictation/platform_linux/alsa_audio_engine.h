// AlsaAudioEngine: microphone capture through ALSA. It opens the capture
// device (the "default" PCM) when its input format is first asked for, in
// 16-bit interleaved samples at the rate nearest to 48 kHz with the fewest
// channels the device offers, and delivers the tap's buffers as float
// samples, one channel per array, on a capture thread of its own.
//
// Buffers never reach the tap faster than real time: a capture source that
// answers at once (a file behind the device) is paced like a microphone.
// stop() ends the capture thread and waits for it; before the thread ends it
// hands the tap everything captured up to the moment of the stop: the buffer
// read but not yet due, the part of a buffer filled so far, and what the
// device still holds that was due by then (the last buffer may be short).
// Every read starts from a zeroed buffer, so a source that gives fewer
// samples than asked never repeats old ones.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio_engine.h"

namespace vesk_dictation::linux_layer {

inline constexpr const char* kCaptureDevice = "default";

// Routes ALSA's own error messages away from standard error.
void silence_alsa_errors();

class AlsaAudioEngine final : public platform::AudioEngine, private platform::AudioInputNode {
 public:
  explicit AlsaAudioEngine(std::string device = kCaptureDevice);
  ~AlsaAudioEngine() override;
  AlsaAudioEngine(const AlsaAudioEngine&) = delete;
  AlsaAudioEngine& operator=(const AlsaAudioEngine&) = delete;

  platform::AudioInputNode& input_node() override { return *this; }
  void prepare() override;
  std::optional<platform::PlatformError> start() override;
  void stop() override;

 private:
  platform::AudioFormat output_format(std::uint32_t bus) override;
  void install_tap(std::uint32_t bus, std::uint32_t buffer_size, const platform::AudioFormat& format,
                   platform::AudioTapBlock block) override;
  void remove_tap(std::uint32_t bus) override;

  bool open_device();
  void capture();
  // Fills `frames` frames; stops early (with the count so far) when capture
  // is stopped or the device fails for good.
  std::uint32_t read_frames(std::int16_t* samples, std::uint32_t frames);
  // Reads what the device holds without waiting, at most `frames` frames.
  std::uint32_t read_available(std::int16_t* samples, std::uint32_t frames);
  bool wait_until(std::chrono::steady_clock::time_point due);
  bool running();
  void deliver(const std::int16_t* interleaved, std::uint32_t frames);

  const std::string device_;
  snd_pcm_t* pcm_ = nullptr;
  bool open_attempted_ = false;
  platform::AudioFormat format_{};

  std::mutex tap_mutex_;
  std::shared_ptr<platform::AudioTapBlock> tap_;
  std::uint32_t tap_frames_ = 0;

  std::thread thread_;
  std::mutex run_mutex_;
  std::condition_variable run_changed_;
  bool running_ = false;
  std::chrono::steady_clock::time_point stopped_at_;  // when stop() was called
};

}  // namespace vesk_dictation::linux_layer
