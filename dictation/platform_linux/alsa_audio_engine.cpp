// AlsaAudioEngine: device set-up, the capture thread and the tap.
#include "platform_linux/alsa_audio_engine.h"

#include <cerrno>
#include <cstdarg>
#include <vector>

namespace vesk_crypto::dictation::linux_layer {
namespace {

constexpr unsigned kPreferredRate = 48000;
constexpr snd_pcm_uframes_t kPeriodFrames = 2048;
constexpr int kWaitMillis = 50;

void discard_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Configures the device; false when it refuses every usable setting.
bool configure(snd_pcm_t* pcm, platform::AudioFormat& format) {
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  unsigned rate = kPreferredRate;
  unsigned channels = 1;
  snd_pcm_uframes_t period = kPeriodFrames;
  snd_pcm_uframes_t buffer = kPeriodFrames * 8;
  if (snd_pcm_hw_params_any(pcm, params) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE) < 0) return false;
  if (snd_pcm_hw_params_set_channels_near(pcm, params, &channels) < 0) return false;
  if (snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr) < 0) return false;
  if (snd_pcm_hw_params_set_period_size_near(pcm, params, &period, nullptr) < 0) return false;
  if (snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer) < 0) return false;
  if (snd_pcm_hw_params(pcm, params) < 0) return false;
  if (rate == 0 || channels == 0 || channels > platform::kMaxBufferChannels) return false;
  format = platform::AudioFormat{platform::SampleFormat::Float32, static_cast<double>(rate), channels};
  return true;
}

}  // namespace

void silence_alsa_errors() { snd_lib_error_set_handler(discard_alsa_error); }

AlsaAudioEngine::AlsaAudioEngine(std::string device) : device_(std::move(device)) {}

AlsaAudioEngine::~AlsaAudioEngine() {
  stop();
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

bool AlsaAudioEngine::open_device() {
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
    format_ = {};
    return false;
  }
  return true;
}

platform::AudioFormat AlsaAudioEngine::output_format(std::uint32_t bus) {
  if (bus != 0 || !open_device()) return platform::AudioFormat{};
  return format_;
}

void AlsaAudioEngine::install_tap(std::uint32_t bus, std::uint32_t buffer_size, const platform::AudioFormat&,
                                  platform::AudioTapBlock block) {
  if (bus != 0 || buffer_size == 0) return;
  std::lock_guard lock(tap_mutex_);
  tap_ = std::make_shared<platform::AudioTapBlock>(std::move(block));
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
    running_ = false;
  }
  run_changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (pcm_ != nullptr) snd_pcm_drop(pcm_);
}

bool AlsaAudioEngine::wait_until(std::chrono::steady_clock::time_point due) {
  std::unique_lock lock(run_mutex_);
  run_changed_.wait_until(lock, due, [&] { return !running_; });
  return running_;
}

bool AlsaAudioEngine::read_frames(std::int16_t* samples, std::uint32_t frames) {
  std::uint32_t filled = 0;
  while (filled < frames) {
    {
      std::lock_guard lock(run_mutex_);
      if (!running_) return false;
    }
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, samples + static_cast<std::size_t>(filled) * format_.channels,
                                                frames - filled);
    if (got == -EAGAIN) {
      snd_pcm_wait(pcm_, kWaitMillis);
      continue;
    }
    if (got < 0) {
      // An overrun or a suspended device: recover and go on; anything else
      // ends the capture.
      if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0) return false;
      continue;
    }
    filled += static_cast<std::uint32_t>(got);
  }
  return true;
}

void AlsaAudioEngine::deliver(const std::shared_ptr<const platform::PCMBuffer>& buffer) {
  std::shared_ptr<platform::AudioTapBlock> tap;
  {
    std::lock_guard lock(tap_mutex_);
    tap = tap_;
  }
  if (tap) (*tap)(buffer);
}

void AlsaAudioEngine::capture() {
  std::uint32_t frames = 0;
  {
    std::lock_guard lock(tap_mutex_);
    frames = tap_frames_ != 0 ? tap_frames_ : static_cast<std::uint32_t>(kPeriodFrames);
  }
  const std::uint32_t channels = format_.channels;
  std::vector<std::int16_t> interleaved(static_cast<std::size_t>(frames) * channels);
  const auto origin = std::chrono::steady_clock::now();
  std::uint64_t captured = 0;
  while (read_frames(interleaved.data(), frames)) {
    auto buffer = platform::make_pcm_buffer(format_, frames);
    if (!buffer) return;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
      float* out = buffer->float_channel_data(channel);
      for (std::uint32_t frame = 0; frame < frames; ++frame) {
        out[frame] = static_cast<float>(interleaved[static_cast<std::size_t>(frame) * channels + channel]) / 32768.0f;
      }
    }
    buffer->set_frame_length(frames);
    // A buffer is complete once its last frame has been spoken.
    captured += frames;
    const auto due = origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(captured) / format_.sample_rate));
    if (!wait_until(due)) return;
    deliver(buffer);
  }
}

}  // namespace vesk_crypto::dictation::linux_layer
