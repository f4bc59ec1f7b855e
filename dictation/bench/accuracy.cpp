// bench_dictation_accuracy: how close the vesk-dictation program comes to
// what its recogniser can do.
//
// Each fixed sentence is spoken by espeak-ng in several takes that differ only
// in their dither (one least-significant bit of triangular noise, from a fixed
// seed, so every run hears the same takes). Each take is played through the
// real program by the ALSA file device, with "stop" sent a fixed time after
// "listening" (the take's length plus a short margin); its final text is
// scored against the sentence. The same take, converted to the recogniser's
// format as the program converts it, is also decoded whole in one pass by the
// same recogniser and model: that is the ceiling.
//
// Printed per sentence: the mean word error rate of the program, that of the
// ceiling and their ratio; then the means over every take, and the takes that
// lost more than half of their words where the ceiling kept at least half.
// Target: mean program WER at most 1.1 x the mean ceiling WER, no such take.
//
// Usage: bench_dictation_accuracy [takes per sentence (4)] [parallel runs (2)]
//        [-v] [--program PATH]
// (-v prints every take's texts; --program runs another build of the
// program, for instance an older one, on the same takes). Runs in parallel
// share the processor: on a busy machine the program may not keep up with
// real time, and its runs then end with the watchdog's error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/word_error_rate.h"
#include "harness/child_process.h"
#include "harness/synthetic_speech.h"
#include "platform_linux/samplerate_converter.h"
#include "platform_linux/sphinx_decoder.h"
#include "platform_linux/sphinx_model.h"

namespace {

using namespace std::chrono_literals;
using namespace vesk_dictation;
using Clock = std::chrono::steady_clock;

constexpr double kCaptureRate = 48000;        // what the program asks the device for
constexpr std::uint32_t kCaptureFrames = 2048;  // the program's tap buffers
constexpr double kLeadInSeconds = 0.5;        // quiet before the speech starts
constexpr auto kStopMargin = 300ms;           // after the take's end, before "stop"

// Sentences in words that the installed model knows.
const char* const kSentences[] = {
    "hello world please call me tomorrow morning",
    "one two three four five",
    "the weather is nice today",
    "please send the report to my office",
    "i will meet you at the station at noon",
    "can you open the window please",
    "we need more time to finish the project",
    "thank you very much for your help",
    "my phone number is five five five one two three four",
    "turn left at the next street",
    "the children are playing in the garden",
    "let us go home now",
};
constexpr std::size_t kSentenceCount = std::size(kSentences);

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_dictation_accuracy: %s failed\n", what.c_str());
  std::exit(1);
}

struct Take {
  std::size_t sentence = 0;
  std::uint32_t seed = 0;
  std::vector<std::int16_t> samples;  // at the capture rate
  std::string capture_file;
  std::string configuration_file;

  std::string ceiling_text;
  std::string program_text;
  std::string program_problem;  // an "error" event or a run that went wrong
  double ceiling_wer = 0;
  double program_wer = 0;
};

// The take as the program's converter hands it to the recogniser: 48 kHz
// float buffers of 2,048 frames, resampled to 16 kHz 16-bit, then flushed.
std::vector<std::int16_t> as_recogniser_input(const std::vector<std::int16_t>& samples) {
  const platform::AudioFormat capture{platform::SampleFormat::Float32, kCaptureRate, 1};
  auto converter = linux_layer::SamplerateConverter::make(capture, linux_layer::kDecoderFormat);
  if (!converter) fail("making the converter");
  std::vector<std::int16_t> out;
  auto convert = [&](std::shared_ptr<const platform::PCMBuffer> buffer) {
    for (;;) {
      auto output = platform::make_pcm_buffer(linux_layer::kDecoderFormat, kCaptureFrames);
      std::optional<platform::PlatformError> error;
      bool handed_over = false;
      const auto status = converter->convert(*output, error, [&](platform::ConverterInputStatus& input) {
        if (!buffer) {
          input = platform::ConverterInputStatus::EndOfStream;
          return std::shared_ptr<const platform::PCMBuffer>();
        }
        input = handed_over ? platform::ConverterInputStatus::NoDataNow : platform::ConverterInputStatus::HaveData;
        auto given = handed_over ? nullptr : buffer;
        handed_over = true;
        return given;
      });
      if (status == platform::ConverterOutputStatus::Error || error) fail("converting a take");
      const std::int16_t* data = output->int16_channel_data(0);
      out.insert(out.end(), data, data + output->frame_length());
      if (output->frame_length() == 0 || buffer) return;
    }
  };
  for (std::size_t at = 0; at < samples.size(); at += kCaptureFrames) {
    const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(kCaptureFrames, samples.size() - at));
    auto buffer = platform::make_pcm_buffer(capture, frames);
    for (std::uint32_t i = 0; i < frames; ++i) buffer->float_channel_data(0)[i] = samples[at + i] / 32768.0f;
    buffer->set_frame_length(frames);
    convert(buffer);
  }
  convert(nullptr);
  return out;
}

// The next event of `type` before `deadline` (other events are read past).
std::optional<nlohmann::json> read_until(harness::ChildProcess& child, const char* type, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto event = child.next_event(left);
    if (!event) return std::nullopt;
    if (event->at("type") == type) return event;
  }
}

// Runs the program on the take and keeps its final text. "stop" goes out a
// fixed time after "listening": the take's length and a short margin.
void run_program(Take& take, const std::string& program) {
  harness::ChildProcess child(program,
                              {{"ALSA_CONFIG_PATH", take.configuration_file}, {"LANG", "en_US.UTF-8"}});
  if (!child.started()) fail("starting vesk-dictation");
  if (!read_until(child, "listening", Clock::now() + 60s)) {
    take.program_problem = "no \"listening\" event";
    return;
  }
  const auto take_length = std::chrono::duration<double>(static_cast<double>(take.samples.size()) / kCaptureRate);
  const auto stop_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(take_length) + kStopMargin;
  read_until(child, "never sent", stop_at);  // keeps the pipe drained until then
  if (!child.write_input("stop\n")) fail("writing to vesk-dictation");
  for (const auto deadline = Clock::now() + 30s;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto event = left.count() > 0 ? child.next_event(left) : std::nullopt;
    if (!event) {
      take.program_problem = "no final event";
      return;
    }
    const std::string type = event->at("type");
    if (type == "complete" || type == "error") {
      take.program_text = event->at("text");
      if (type == "error") take.program_problem = event->at("message");
      return;
    }
  }
}

void run_takes(std::vector<Take>& takes, unsigned parallel, const linux_layer::SphinxModel& model,
               const std::string& program) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      // The recogniser library's set-up is not safe to run on several threads at once.
      static std::mutex loading;
      std::unique_ptr<linux_layer::SphinxDecoder> decoder;
      {
        std::lock_guard lock(loading);
        decoder = linux_layer::SphinxDecoder::load(model);
      }
      if (!decoder) fail("loading the recogniser");
      for (std::size_t i; (i = next.fetch_add(1)) < takes.size();) {
        Take& take = takes[i];
        const auto input = as_recogniser_input(take.samples);
        const auto whole = decoder->decode_whole(input);
        if (!whole) fail("decoding a whole take");
        take.ceiling_text = *whole;
        run_program(take, program);
        take.ceiling_wer = bench::word_error_rate(kSentences[take.sentence], take.ceiling_text);
        take.program_wer = bench::word_error_rate(kSentences[take.sentence], take.program_text);
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

std::string ratio_text(double program, double ceiling) {
  if (ceiling > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", program / ceiling);
    return text;
  }
  return program > 0 ? "inf" : "-";
}

}  // namespace

int main(int argc, char** argv) {
  unsigned takes_per_sentence = 4;
  unsigned parallel = 2;
  bool verbose = false;
  std::string program = VESK_DICTATION_BINARY;
  std::vector<unsigned*> numbers{&takes_per_sentence, &parallel};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      program = argv[++i];
    } else if (!numbers.empty()) {
      const int value = std::atoi(argv[i]);
      if (value < 1 || value > 64) fail("reading the arguments");
      *numbers.front() = static_cast<unsigned>(value);
      numbers.erase(numbers.begin());
    } else {
      fail("reading the arguments");
    }
  }

  const auto model = linux_layer::SphinxModel::installed_default();
  if (model.access() != linux_layer::ModelAccess::Readable) fail("finding the installed speech model");
  linux_layer::silence_recognizer_logging();
  harness::TemporaryDirectory directory;
  if (directory.path().empty()) fail("making a temporary directory");

  std::vector<Take> takes;
  for (std::size_t s = 0; s < kSentenceCount; ++s) {
    for (std::uint32_t t = 0; t < takes_per_sentence; ++t) {
      Take take;
      take.sentence = s;
      take.seed = static_cast<std::uint32_t>(s * 100 + t + 1);
      const std::string name = "take-" + std::to_string(s) + "-" + std::to_string(t);
      const auto speech = harness::speak(kSentences[s], directory.file(name + ".wav"), kCaptureRate, take.seed);
      if (speech.samples.empty()) fail("speaking a sentence (" + speech.problem + ")");
      take.samples = harness::silence(kLeadInSeconds, kCaptureRate, take.seed + 50);
      take.samples.insert(take.samples.end(), speech.samples.begin(), speech.samples.end());
      take.capture_file = directory.file(name + ".raw");
      take.configuration_file = directory.file(name + ".conf");
      harness::write_raw(take.capture_file, take.samples);
      harness::write_text(take.configuration_file, harness::capture_configuration(take.capture_file));
      takes.push_back(std::move(take));
    }
  }

  const auto started = Clock::now();
  run_takes(takes, parallel, model, program);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

  std::printf("%-55s %8s %8s %6s\n", "sentence", "program", "ceiling", "ratio");
  double program_sum = 0, ceiling_sum = 0;
  std::size_t lost = 0, problems = 0;
  for (std::size_t s = 0; s < kSentenceCount; ++s) {
    double program = 0, ceiling = 0;
    for (const auto& take : takes) {
      if (take.sentence != s) continue;
      program += take.program_wer / takes_per_sentence;
      ceiling += take.ceiling_wer / takes_per_sentence;
    }
    program_sum += program;
    ceiling_sum += ceiling;
    std::printf("%-55s %7.1f%% %7.1f%% %6s\n", kSentences[s], 100 * program, 100 * ceiling,
                ratio_text(program, ceiling).c_str());
  }
  for (const auto& take : takes) {
    const bool lost_words = take.program_wer > 0.5 && take.ceiling_wer <= 0.5;
    if (lost_words) ++lost;
    if (!take.program_problem.empty()) ++problems;
    if (verbose || lost_words || !take.program_problem.empty()) {
      std::printf("  take %zu/%u: program \"%s\"%s%s | ceiling \"%s\"\n", take.sentence, take.seed,
                  take.program_text.c_str(), take.program_problem.empty() ? "" : " ended with: ",
                  take.program_problem.c_str(), take.ceiling_text.c_str());
    }
  }
  const double program_mean = program_sum / kSentenceCount;
  const double ceiling_mean = ceiling_sum / kSentenceCount;
  std::printf("mean word error rate: program %.1f%%, ceiling %.1f%%, ratio %s (target at most 1.10)\n",
              100 * program_mean, 100 * ceiling_mean, ratio_text(program_mean, ceiling_mean).c_str());
  std::printf("takes that lost more than half of their words where the ceiling kept them: %zu of %zu (target 0)\n",
              lost, takes.size());
  std::printf("runs that ended with an error or without a final event: %zu\n", problems);
  std::printf("%zu sentences x %u takes, %u in parallel, %.1f s, program %s\n", kSentenceCount, takes_per_sentence,
              parallel, elapsed, program.c_str());
  return 0;
}
