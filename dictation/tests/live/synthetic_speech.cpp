// Synthetic speech for the live tests: espeak-ng, WAV reading, resampling.
#include "synthetic_speech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <samplerate.h>
#include <spawn.h>
#include <sys/wait.h>

// environ is passed to posix_spawnp so that espeak-ng runs with the test's environment.
extern char** environ;

namespace vesk_crypto::dictation::live {
namespace {

// Little-endian reads. The top byte is widened to uint32 before the 24-bit shift so that it does
// not shift into an int's sign bit.
std::uint32_t read_u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t read_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The samples of a 16-bit mono PCM WAV file, walking its chunks.
bool read_wav(const std::string& path, std::vector<std::int16_t>& samples, double& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file needs "RIFF" at offset 0 and "WAVE" at offset 8; anything under 12 bytes is rejected.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool format_ok = false;
  // Each chunk has a 4-byte id, a 4-byte size and a body. The walk stops when fewer than 8 bytes
  // remain for a header.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = read_u32(&bytes[at + 4]);
    const std::size_t body = at + 8;
    // A chunk that claims more bytes than remain makes the whole file rejected.
    if (size > bytes.size() - body) return false;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      // Only PCM (format tag 1), one channel and 16 bits per sample are accepted. The rate is read
      // from offset 4 of the fmt body.
      format_ok = read_u16(&bytes[body]) == 1 && read_u16(&bytes[body + 2]) == 1 && read_u16(&bytes[body + 14]) == 16;
      rate = read_u32(&bytes[body + 4]);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && format_ok) {
      // size / 2 drops an odd trailing byte.
      samples.resize(size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(read_u16(&bytes[body + 2 * i]));
      return true;
    }
    // Chunk bodies are padded to an even length: a 5-byte body moves `at` to body + 6.
    at = body + size + (size & 1);
  }
  return false;
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& samples, double from, double to) {
  std::vector<float> in(samples.size());
  src_short_to_float_array(samples.data(), in.data(), static_cast<int>(samples.size()));
  // The output gets room for the ratio's worth of frames plus 256. For example, 1000 samples from
  // 48000 to 16000 Hz get 333 + 256 = 589 slots.
  std::vector<float> out(static_cast<std::size_t>(samples.size() * to / from) + 256);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = to / from;
  data.end_of_input = 1;
  // On a converter error an empty vector is returned, which the callers see as no speech.
  if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return {};
  // Only the frames libsamplerate actually generated are kept.
  std::vector<std::int16_t> result(static_cast<std::size_t>(data.output_frames_gen));
  src_float_to_short_array(out.data(), result.data(), static_cast<int>(result.size()));
  return result;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-dictation-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place. On failure path_ stays empty and the destructor removes
  // nothing.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // The error_code overload of remove_all keeps the destructor from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Speech speak(const std::string& sentence, const std::string& wav_path, double sample_rate) {
  Speech speech;
  const char* argv[] = {"espeak-ng", "-v", kVoice, "-s", "120", "-w", wav_path.c_str(), sentence.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    ADD_FAILURE() << "espeak-ng could not be started";
    return speech;
  }
  int status = 0;
  // The exit status is waited for before the WAV is read, so that espeak-ng has finished writing
  // it.
  waitpid(pid, &status, 0);
  std::vector<std::int16_t> samples;
  double rate = 0;
  // A failed run, a non-zero exit, an unreadable WAV or an empty one all return a Speech with no
  // samples and sample_rate 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_wav(wav_path, samples, rate) || samples.empty()) {
    ADD_FAILURE() << "espeak-ng did not produce speech";
    return speech;
  }
  speech.samples = resample(samples, rate, sample_rate);
  speech.sample_rate = sample_rate;
  return speech;
}

void write_raw(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  // Raw samples in the machine's byte order, with no header.
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace vesk_crypto::dictation::live
