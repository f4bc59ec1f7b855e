// Synthetic speech for the live tests: espeak-ng speaks a sentence into a WAV
// file at test time, which is read back as 16-bit mono samples and resampled
// with libsamplerate to the rate a test needs. TemporaryDirectory holds the
// files of one test and removes them afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk_crypto::dictation::live {

// The voice and sentence that pocketsphinx's model recognises well enough.
inline constexpr const char* kVoice = "en-us+m3";
inline constexpr const char* kSentence = "hello world. one two three four five.";

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Speech {
  std::vector<std::int16_t> samples;
  double sample_rate = 0;
  double seconds() const { return static_cast<double>(samples.size()) / sample_rate; }
};

// Speaks `sentence` with espeak-ng into `wav_path`; the speech is resampled
// to `sample_rate`. Fails the calling test (and gives no samples) when
// espeak-ng or the file does not work out.
Speech speak(const std::string& sentence, const std::string& wav_path, double sample_rate);

void write_raw(const std::string& path, const std::vector<std::int16_t>& samples);
void write_text(const std::string& path, const std::string& text);

}  // namespace vesk_crypto::dictation::live
