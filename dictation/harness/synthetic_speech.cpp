// Synthetic speech: espeak-ng, WAV reading, resampling and dither.
#include "harness/synthetic_speech.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include <samplerate.h>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so espeak-ng inherits this process's environment.
extern char** environ;

namespace vesk_dictation::harness {
namespace {

// Little-endian; p[3] is widened before the 24-bit shift so bytes of 0x80 and above do not
// overflow int.
std::uint32_t read_u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t read_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The samples of a 16-bit mono PCM WAV file, walking its chunks.
bool read_wav(const std::string& path, std::vector<std::int16_t>& samples, double& rate) {
  // An unreadable file yields no bytes and fails the size check below.
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool format_ok = false;
  // Each chunk is a 4-byte id, a 4-byte size and a body.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = read_u32(&bytes[at + 4]);
    const std::size_t body = at + 8;
    // A chunk claiming more bytes than remain rejects the file.
    if (size > bytes.size() - body) return false;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      // Requires format tag 1 (PCM), one channel and 16 bits per sample; the rate is at offset 4.
      format_ok = read_u16(&bytes[body]) == 1 && read_u16(&bytes[body + 2]) == 1 && read_u16(&bytes[body + 14]) == 16;
      rate = read_u32(&bytes[body + 4]);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && format_ok) {
      // An odd trailing byte of the data is ignored.
      samples.resize(size / 2);
      // The cast reinterprets the unsigned value as two's complement, for example 0xFFFF gives -1.
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(read_u16(&bytes[body + 2 * i]));
      return true;
    }
    // Bodies are padded to even length, so a 5-byte body puts the next chunk 6 bytes on.
    at = body + size + (size & 1);
  }
  return false;
}

// Resampled float samples in the 16-bit scale (full scale 32768).
std::vector<float> resample(const std::vector<std::int16_t>& samples, double from, double to) {
  std::vector<float> in(samples.size());
  src_short_to_float_array(samples.data(), in.data(), static_cast<int>(samples.size()));
  // Room for the scaled length plus 256 frames; 22050 samples from 22050 Hz to 16000 Hz give
  // 16256.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(samples.size()) * to / from) + 256);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = to / from;
  data.end_of_input = 1;
  // One channel; an error returns empty samples, which speak reports as a problem.
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return {};
  // Trims the output to the frames actually generated.
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  // src_short_to_float_array divides by 32768, so this restores the 16-bit scale.
  for (float& sample : out) sample *= 32768.0f;
  return out;
}

// Uniform in [0, 1) from 24 bits of a fixed generator: the noise below
// depends on the seed only, not on the standard library's distributions.
double uniform(std::mt19937& generator) {
  // The top 24 bits over 2^24, so the largest value is (2^24−1)/2^24, below 1.
  return static_cast<double>(generator() >> 8) / static_cast<double>(1u << 24);
}

// Triangular noise of one least-significant bit.
class Dither {
 public:
  explicit Dither(std::uint32_t seed) : generator_(seed) {}
  // The difference of two uniforms is triangular over (−1, 1), peaking at 0.
  float next() { return static_cast<float>(uniform(generator_) - uniform(generator_)); }

 private:
  std::mt19937 generator_;
};

// Gaussian noise of unit standard deviation (Box-Muller).
class GaussianNoise {
 public:
  explicit GaussianNoise(std::uint32_t seed) : generator_(seed) {}
  float next() {
    // 1 - u keeps the logarithm's argument in (0, 1].
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform(generator_)));
    // Only the cosine half of Box–Muller is used, costing two draws per sample.
    return static_cast<float>(radius * std::cos(2.0 * std::numbers::pi * uniform(generator_)));
  }

 private:
  std::mt19937 generator_;
};

// Without a seed the samples are only rounded.
std::vector<std::int16_t> quantize(const std::vector<float>& samples, std::optional<std::uint32_t> dither_seed) {
  std::optional<Dither> dither;
  if (dither_seed) dither.emplace(*dither_seed);
  std::vector<std::int16_t> result(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float value = samples[i] + (dither ? dither->next() : 0.0f);
    // Rounds in the current rounding mode, then clamps before the cast, so 32767.6 rounds to 32768
    // and is stored as 32767.
    result[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0f, 32767.0f));
  }
  return result;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty.
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-dictation-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Speech speak(const std::string& sentence, const std::string& wav_path, double sample_rate,
             std::optional<std::uint32_t> dither_seed, const Voice& voice) {
  Speech speech;
  const std::string speed = std::to_string(voice.words_per_minute);
  // The sentence is passed as one argument, placed last after any "-m".
  std::vector<const char*> argv{"espeak-ng", "-v", voice.name.c_str(), "-s", speed.c_str(), "-w", wav_path.c_str()};
  if (voice.markup) argv.push_back("-m");
  argv.push_back(sentence.c_str());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for espeak-ng.
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
    speech.problem = "espeak-ng could not be started";
    return speech;
  }
  int status = 0;
  // Waits until espeak-ng has finished writing the WAV before it is read.
  waitpid(pid, &status, 0);
  std::vector<std::int16_t> samples;
  double rate = 0;
  // A failed exit, an unreadable WAV or an empty data chunk all give the same problem.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_wav(wav_path, samples, rate) || samples.empty()) {
    speech.problem = "espeak-ng did not produce speech";
    return speech;
  }
  // Resamples from the rate found in the WAV header.
  speech.samples = quantize(resample(samples, rate, sample_rate), dither_seed);
  speech.sample_rate = sample_rate;
  if (speech.samples.empty()) speech.problem = "the speech could not be resampled";
  return speech;
}

std::vector<std::int16_t> silence(double seconds, double sample_rate, std::optional<std::uint32_t> dither_seed) {
  // The sample count truncates, so 0.5 s at 16000 Hz is 8000 samples.
  return quantize(std::vector<float>(static_cast<std::size_t>(seconds * sample_rate), 0.0f), dither_seed);
}

std::vector<std::int16_t> with_noise_floor(std::vector<std::int16_t> samples, double sigma, std::uint32_t seed) {
  GaussianNoise noise(seed);
  std::vector<float> noisy(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Noise is in 16-bit steps, added in float, then rounded without dither.
    noisy[i] = static_cast<float>(samples[i]) + static_cast<float>(sigma) * noise.next();
  }
  return quantize(noisy, std::nullopt);
}

void write_raw(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  // Writes samples in host byte order with no header.
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

// The temporary stream flushes and closes at the end of the statement.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// An ALSA "file" PCM as the default: capture reads infile, and playback goes to /dev/null over the
// null slave.
std::string capture_configuration(const std::string& capture_file) {
  return "pcm.!default {\n"
         "  type file\n"
         "  slave.pcm \"silent\"\n"
         "  file \"/dev/null\"\n"
         "  infile \"" + capture_file + "\"\n"
         "}\n"
         "pcm.silent {\n"
         "  type null\n"
         "}\n";
}

}  // namespace vesk_dictation::harness
