// Scripted doubles of the platform layer for the controller: microphone,
// locales, audio engine with its tap, converter, standard output, process
// exit and standard input. Each records what it was asked, and the audio
// engine lets the test deliver captured buffers as the capture thread would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_converter.h"
#include "platform/audio_engine.h"
#include "platform/locale.h"
#include "platform/microphone_access.h"
#include "platform/process.h"
#include "support/manual_main_queue.h"

namespace vesk_dictation::testing {

// Calls of several doubles in the order they happened.
using CallLog = std::vector<std::string>;

class FakeMicrophone final : public platform::MicrophoneAccess {
 public:
  bool granted = true;
  bool answer_at_once = true;  // otherwise the test calls answer()

  void request_access(std::function<void(bool)> answer) override {
    ++requests;
    pending_ = std::move(answer);
    if (answer_at_once) this->answer(granted);
  }
  void answer(bool grant) {
    auto pending = std::move(pending_);
    pending_ = nullptr;
    if (pending) pending(grant);
  }
  int requests = 0;

 private:
  std::function<void(bool)> pending_;
};

class FakeLocales final : public platform::LocalePreferences {
 public:
  std::vector<std::string> preferred{"en-US"};
  std::string current = "en_US";
  std::vector<std::string> preferred_languages() override { return preferred; }
  std::string current_identifier() override { return current; }
};

class FakeAudioEngine final : public platform::AudioEngine, public platform::AudioInputNode {
 public:
  explicit FakeAudioEngine(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  platform::AudioFormat format{platform::SampleFormat::Float32, 48000.0, 1};
  std::optional<platform::PlatformError> start_error;

  platform::AudioInputNode& input_node() override { return *this; }
  void prepare() override { log_->push_back("audio.prepare"); }
  std::optional<platform::PlatformError> start() override {
    log_->push_back("audio.start");
    return start_error;
  }
  void stop() override { log_->push_back("audio.stop"); }

  platform::AudioFormat output_format(std::uint32_t bus) override {
    asked_bus = bus;
    return format;
  }
  void install_tap(std::uint32_t bus, std::uint32_t buffer_size, const platform::AudioFormat& tap_format,
                   platform::AudioTapBlock block) override {
    log_->push_back("audio.install_tap");
    tap_bus = bus;
    tap_frames = buffer_size;
    this->tap_format = tap_format;
    tap_ = std::move(block);
  }
  void remove_tap(std::uint32_t bus) override {
    log_->push_back("audio.remove_tap:" + std::to_string(bus));
    tap_ = nullptr;
  }

  // Delivers a captured buffer to the tap, as the capture thread would.
  bool deliver(std::shared_ptr<const platform::PCMBuffer> buffer) {
    if (!tap_) return false;
    tap_(buffer);
    return true;
  }
  bool tap_installed() const { return static_cast<bool>(tap_); }

  std::uint32_t asked_bus = 99;
  std::uint32_t tap_bus = 99;
  std::uint32_t tap_frames = 0;
  platform::AudioFormat tap_format{};

 private:
  std::shared_ptr<CallLog> log_;
  platform::AudioTapBlock tap_;
};

// A converter that produces silence: as many frames as the rates ask for, or
// none, or a failure.
class FakeConverter final : public platform::AudioConverter {
 public:
  enum class Mode { Resample, NoFrames, Fail };
  Mode mode = Mode::Resample;
  std::optional<platform::ConverterPrimeMethod> prime_method;
  std::vector<std::uint32_t> output_capacities;
  std::vector<int> buffers_per_call;  // input buffers the block handed over in each call

  void set_prime_method(platform::ConverterPrimeMethod method) override { prime_method = method; }
  platform::ConverterOutputStatus convert(platform::PCMBuffer& output, std::optional<platform::PlatformError>& error,
                                          const platform::ConverterInputBlock& input) override;
};

class FakeConverterFactory final : public platform::AudioConverterFactory {
 public:
  std::shared_ptr<FakeConverter> converter = std::make_shared<FakeConverter>();
  bool can_convert = true;
  std::optional<platform::AudioFormat> from, to;

  std::shared_ptr<platform::AudioConverter> make_converter(const platform::AudioFormat& source,
                                                           const platform::AudioFormat& target) override {
    from = source;
    to = target;
    return can_convert ? converter : nullptr;
  }
};

class CapturedOutput final : public platform::StandardOutput {
 public:
  std::vector<std::string> lines;  // each with its line feed
  void write_line(std::string_view line) override { lines.emplace_back(line); }
};

class FakeProcessExit final : public platform::ProcessExit {
 public:
  FakeProcessExit(std::shared_ptr<ManualMainQueue> queue, std::shared_ptr<CallLog> log)
      : queue_(std::move(queue)), log_(std::move(log)) {}
  // When set, the exit halts the main queue, as the real exit ends the process.
  bool halts = true;
  int exits = 0;
  void exit_now() override {
    ++exits;
    log_->push_back("exit");
    if (halts) queue_->halt();
  }

 private:
  std::shared_ptr<ManualMainQueue> queue_;
  std::shared_ptr<CallLog> log_;
};

class FakeStandardInput final : public platform::StandardInput {
 public:
  void read_line_in_background(std::function<void(platform::InputLine)> done) override {
    ++reads;
    done_ = std::move(done);
  }
  // Hands over the line, as the reading thread would.
  void arrive(platform::InputLine line) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(line));
  }
  int reads = 0;

 private:
  std::function<void(platform::InputLine)> done_;
};

// A captured buffer of `frames` float samples, all equal to `value`.
std::shared_ptr<platform::PCMBuffer> constant_buffer(const platform::AudioFormat& format, std::uint32_t frames,
                                                     float value);

}  // namespace vesk_dictation::testing
