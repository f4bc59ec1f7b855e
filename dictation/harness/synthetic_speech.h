// Synthetic speech for the live tests and the accuracy benchmark: espeak-ng
// speaks a sentence into a WAV file, which is read back and resampled with
// libsamplerate to the rate that is needed. The result is repeatable: the same
// sentence, rate and dither seed always give the same samples. A take with a
// dither seed gets triangular noise of one least-significant bit before it is
// rounded to 16 bits, as a recording through a real converter would; takes
// with different seeds differ only in that noise. Without a seed the quiet
// around the words is exact digital silence.
//
// TemporaryDirectory holds the files of one run and removes them afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk_dictation::harness {

// The voice and sentence that pocketsphinx's model recognises well enough,
// dithered as a recording is (in exact digital silence it mishears the
// first words).
inline constexpr const char* kVoice = "en-us+m3";
inline constexpr const char* kSentence = "hello world. one two three four five.";

// How espeak-ng speaks: the voice, the speed in words a minute, and whether
// the sentence is SSML markup (for instance with <break time="800ms"/>).
struct Voice {
  std::string name = kVoice;
  int words_per_minute = 120;
  bool markup = false;
};

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Speech {
  std::vector<std::int16_t> samples;
  double sample_rate = 0;
  std::string problem;  // why there are no samples, when there are none
  double seconds() const { return sample_rate > 0 ? static_cast<double>(samples.size()) / sample_rate : 0; }
};

// Speaks `sentence` with espeak-ng into `wav_path` and resamples it to
// `sample_rate`; with a seed the samples are dithered before rounding.
Speech speak(const std::string& sentence, const std::string& wav_path, double sample_rate,
             std::optional<std::uint32_t> dither_seed = std::nullopt, const Voice& voice = Voice{});

// `seconds` of silence at `sample_rate`: zeros, or dither noise with a seed.
std::vector<std::int16_t> silence(double seconds, double sample_rate,
                                  std::optional<std::uint32_t> dither_seed = std::nullopt);

// `samples` in a noise floor, as a microphone's: Gaussian noise of standard
// deviation `sigma` steps added to every sample, the same for the same seed.
std::vector<std::int16_t> with_noise_floor(std::vector<std::int16_t> samples, double sigma, std::uint32_t seed);

void write_raw(const std::string& path, const std::vector<std::int16_t>& samples);
void write_text(const std::string& path, const std::string& text);

// An ALSA configuration whose default capture device reads `capture_file`
// (raw 16-bit mono samples) and gives silence after its end.
std::string capture_configuration(const std::string& capture_file);

}  // namespace vesk_dictation::harness
