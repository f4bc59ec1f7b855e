// AlsaAudioEngine: device set-up, the capture thread and the tap.
#include "platform_linux/alsa_audio_engine.h"

#include <cerrno>
#include <algorithm>
#include <cstdarg>
#include <vector>

namespace vesk_dictation::linux_layer {
namespace {

// The device is asked for the nearest rate it supports; format_ carries the rate it settled on.
constexpr unsigned kPreferredRate = 48000;
// This is both the requested period and the read size when no tap size is set: at 48000 Hz, 2048
// frames last about 42.7 ms.
constexpr snd_pcm_uframes_t kPeriodFrames = 2048;
// The longest read_frames waits on the device, in milliseconds, before it checks again whether
// capture still runs.
constexpr int kWaitMillis = 50;

// Matches ALSA's error-handler signature and ignores every argument, so the library prints
// nothing.
void discard_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Configures the device; false when it refuses every usable setting.
bool configure(snd_pcm_t* pcm, platform::AudioFormat& format) {
  snd_pcm_hw_params_t* params = nullptr;
  // Allocated on the stack, so it is released when configure returns.
  snd_pcm_hw_params_alloca(&params);
  unsigned rate = kPreferredRate;
  unsigned channels = 1;
  snd_pcm_uframes_t period = kPeriodFrames;
  // Asks for a ring buffer of eight periods (16384 frames); the device may settle on a nearby
  // size.
  snd_pcm_uframes_t buffer = kPeriodFrames * 8;
  if (snd_pcm_hw_params_any(pcm, params) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  // The device is read as signed 16-bit little-endian interleaved samples; deliver turns them into
  // one float array per channel.
  if (snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE) < 0) return false;
  if (snd_pcm_hw_params_set_channels_near(pcm, params, &channels) < 0) return false;
  if (snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr) < 0) return false;
  if (snd_pcm_hw_params_set_period_size_near(pcm, params, &period, nullptr) < 0) return false;
  if (snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer) < 0) return false;
  if (snd_pcm_hw_params(pcm, params) < 0) return false;
  // The _near calls may change rate and channels, so values that PCMBuffer cannot hold are refused
  // here.
  if (rate == 0 || channels == 0 || channels > platform::kMaxBufferChannels) return false;
  // Float32 describes the buffers handed to the tap, not the device's own samples.
  format = platform::AudioFormat{platform::SampleFormat::Float32, static_cast<double>(rate), channels};
  return true;
}

}  // namespace

// The handler is global to the ALSA library, so this affects every PCM in the process.
void silence_alsa_errors() { snd_lib_error_set_handler(discard_alsa_error); }

AlsaAudioEngine::AlsaAudioEngine(std::string device) : device_(std::move(device)) {}

AlsaAudioEngine::~AlsaAudioEngine() {
  // stop joins the capture thread before the handle is closed, so no read runs on a closed device.
  stop();
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

bool AlsaAudioEngine::open_device() {
  // Opening is tried only once; after a failure, every later call answers false without retrying.
  if (open_attempted_) return pcm_ != nullptr;
  open_attempted_ = true;
  // Non-blocking, so that a busy device can never hang the main thread.
  if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  if (!configure(pcm_, format_)) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    // Reset so that format_ never describes a device that is not open.
    format_ = {};
    return false;
  }
  return true;
}

platform::AudioFormat AlsaAudioEngine::output_format(std::uint32_t bus) {
  // Only bus 0 exists; another bus or a device that cannot open gives a zero-rate format.
  if (bus != 0 || !open_device()) return platform::AudioFormat{};
  return format_;
}

void AlsaAudioEngine::install_tap(std::uint32_t bus, std::uint32_t buffer_size, const platform::AudioFormat&,
                                  platform::AudioTapBlock block) {
  // Another bus or a zero size leaves the current tap in place.
  if (bus != 0 || buffer_size == 0) return;
  std::lock_guard lock(tap_mutex_);
  // Held by shared_ptr so that deliver can copy it under the lock and call it outside; replacing
  // or removing the tap cannot destroy a block that is running.
  tap_ = std::make_shared<platform::AudioTapBlock>(std::move(block));
  // capture reads this once when its thread begins, so a new size applies from the next start.
  tap_frames_ = buffer_size;
}

void AlsaAudioEngine::remove_tap(std::uint32_t bus) {
  if (bus != 0) return;
  std::lock_guard lock(tap_mutex_);
  tap_.reset();
}

void AlsaAudioEngine::prepare() {
  if (open_device()) snd_pcm_prepare(pcm_);
}

std::optional<platform::PlatformError> AlsaAudioEngine::start() {
  if (!open_device()) return platform::PlatformError{"The audio input device could not be opened."};
  std::lock_guard lock(run_mutex_);
  // A second start while running succeeds without a second thread.
  if (running_) return std::nullopt;
  if (const int error = snd_pcm_start(pcm_); error < 0) {
    return platform::PlatformError{std::string("The audio input could not start: ") + snd_strerror(error)};
  }
  running_ = true;
  thread_ = std::thread([this] { capture(); });
  return std::nullopt;
}

void AlsaAudioEngine::stop() {
  {
    std::lock_guard lock(run_mutex_);
    // Only the first stop of a run records its time, so repeating stop does not move the cut-off
    // for draining.
    if (running_) stopped_at_ = std::chrono::steady_clock::now();
    running_ = false;
  }
  run_changed_.notify_all();
  // Joining from the capture thread itself would deadlock, so that case is skipped.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  // Drops whatever the device still holds once the capture thread has drained what was due.
  if (pcm_ != nullptr) snd_pcm_drop(pcm_);
}

bool AlsaAudioEngine::running() {
  std::lock_guard lock(run_mutex_);
  return running_;
}

bool AlsaAudioEngine::wait_until(std::chrono::steady_clock::time_point due) {
  std::unique_lock lock(run_mutex_);
  run_changed_.wait_until(lock, due, [&] { return !running_; });
  // True only when the deadline passed with capture still running; a stop wakes the wait early and
  // gives false.
  return running_;
}

std::uint32_t AlsaAudioEngine::read_frames(std::int16_t* samples, std::uint32_t frames) {
  std::uint32_t filled = 0;
  // Checked on each pass, so a stop ends a partial fill and returns the frames read so far.
  while (filled < frames && running()) {
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, samples + static_cast<std::size_t>(filled) * format_.channels,
                                                frames - filled);
    if (got == -EAGAIN) {
      // The device was opened non-blocking and has nothing yet; wait up to kWaitMillis for frames,
      // then check running again.
      snd_pcm_wait(pcm_, kWaitMillis);
      continue;
    }
    if (got < 0) {
      // An overrun or a suspended device: recover and go on; anything else
      // ends the capture.
      if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0) break;
      // After a successful recovery the read is tried again.
      continue;
    }
    // got counts frames; the pointer offset multiplies by channels, so after 100 stereo frames the
    // next read starts at sample 200.
    filled += static_cast<std::uint32_t>(got);
  }
  return filled;
}

std::uint32_t AlsaAudioEngine::read_available(std::int16_t* samples, std::uint32_t frames) {
  std::uint32_t filled = 0;
  while (filled < frames) {
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, samples + static_cast<std::size_t>(filled) * format_.channels,
                                                frames - filled);
    // No waiting and no recovery, unlike read_frames: this runs only after a stop.
    if (got <= 0) break;  // nothing more held (-EAGAIN), or the device failed
    filled += static_cast<std::uint32_t>(got);
  }
  return filled;
}

void AlsaAudioEngine::deliver(const std::int16_t* interleaved, std::uint32_t frames) {
  std::shared_ptr<platform::AudioTapBlock> tap;
  {
    std::lock_guard lock(tap_mutex_);
    tap = tap_;
  }
  // With no tap installed, the captured frames are discarded.
  if (!tap || frames == 0) return;
  // A fresh buffer for each delivery; a null buffer (capacity out of range) drops these frames.
  auto buffer = platform::make_pcm_buffer(format_, frames);
  if (!buffer) return;
  const std::uint32_t channels = format_.channels;
  for (std::uint32_t channel = 0; channel < channels; ++channel) {
    float* out = buffer->float_channel_data(channel);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
      // De-interleaves and scales: -32768 becomes -1.0, and 16384 becomes 0.5.
      out[frame] = static_cast<float>(interleaved[static_cast<std::size_t>(frame) * channels + channel]) / 32768.0f;
    }
  }
  buffer->set_frame_length(frames);
  (*tap)(buffer);
}

void AlsaAudioEngine::capture() {
  std::uint32_t frames = 0;
  {
    std::lock_guard lock(tap_mutex_);
    // One read size for the whole run: the tap's size, or 2048 when none was given.
    frames = tap_frames_ != 0 ? tap_frames_ : static_cast<std::uint32_t>(kPeriodFrames);
  }
  std::vector<std::int16_t> interleaved(static_cast<std::size_t>(frames) * format_.channels);
  // The origin of pacing; due times count frames from here.
  const auto origin = std::chrono::steady_clock::now();
  std::uint64_t captured = 0;
  // When the frame that follows `count` frames has been spoken.
  const auto due_after = [&](std::uint64_t count) {
    // At 48000 Hz, 4096 captured frames are due at origin + about 85.3 ms.
    return origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(count) / format_.sample_rate));
  };
  const auto read_into_zeroed = [&](auto read, std::uint32_t count) {
    std::fill(interleaved.begin(), interleaved.end(), std::int16_t{0});
    return read(interleaved.data(), count);
  };
  for (;;) {
    const std::uint32_t filled =
        read_into_zeroed([this](std::int16_t* samples, std::uint32_t count) { return read_frames(samples, count); },
                         frames);
    // Short reads count too, since captured drives both pacing and the drain below.
    captured += filled;
    // A buffer is complete once its last frame has been spoken; a stop
    // while it waits (or while it fills) still hands over what it holds.
    const bool go_on = filled == frames && wait_until(due_after(captured));
    deliver(interleaved.data(), filled);
    if (go_on) continue;
    // Still running here means the read ended early without a stop, so the device failed and the
    // drain is skipped.
    if (running()) return;  // the device failed: nothing more to read
    break;
  }

  // Stopped: what the device still holds, as far as it was due at the stop.
  std::chrono::steady_clock::time_point stopped_at;
  {
    std::lock_guard lock(run_mutex_);
    stopped_at = stopped_at_;
  }
  const double seconds = std::chrono::duration<double>(stopped_at - origin).count();
  // Frames due by the stop: a stop 1.0 s after origin at 48000 Hz gives 48000, and with 45056
  // captured, 2944 remain.
  const auto due = static_cast<std::uint64_t>(std::max(0.0, seconds * format_.sample_rate));
  for (std::uint64_t remaining = due > captured ? due - captured : 0; remaining > 0;) {
    // Reads in pieces no larger than the interleaved buffer, which holds `frames` frames.
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, remaining));
    const std::uint32_t got = read_into_zeroed(
        [this](std::int16_t* samples, std::uint32_t count) { return read_available(samples, count); }, want);
    deliver(interleaved.data(), got);
    // A short read means the device holds nothing more, so draining ends.
    if (got < want) return;
    remaining -= got;
  }
}

}  // namespace vesk_dictation::linux_layer
