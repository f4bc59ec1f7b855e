// The benchmark's sentences, voices and takes.
#include "bench/takes.h"

#include <cstdio>
#include <iterator>
#include <optional>

namespace vesk_dictation::bench {
namespace {

// Sentences in words that the installed model knows.
const char* const kPlainSentences[] = {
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

// Sentences spoken with a pause where the comma stands.
struct PausedSentence {
  const char* before;
  const char* after;
};
const PausedSentence kPausedSentences[] = {
    {"thank you for the flowers", "they arrived this morning"},
    {"please send me the report", "i need it before lunch"},
    {"can you call the doctor", "and book an appointment"},
    {"when you get home", "give me a call"},
    {"if it rains tomorrow", "we will stay inside"},
    {"i am running late", "so start without me"},
    {"the meeting is over", "we can talk now"},
    {"after dinner", "we should watch a movie"},
    {"my train was delayed", "i will be there soon"},
    {"don't forget the keys", "they are on the table"},
};

// Voices that the installed model hears best among espeak-ng's: a low one,
// a fast one, and a slow one whose words begin softly (word gaps with -g
// would spoil the recogniser's own decode, so pauses are breaks in markup).
struct SpokenBy {
  const char* name;
  int words_per_minute;
};
const SpokenBy kVoices[] = {{"en-us+m3", 120}, {"en-us+klatt2", 150}, {"en-us+f2", 140}};
// Quiet before the first word, taken in turn: little (voice activity not
// settled), some, and more than the program keeps in front of the speech.
const double kLeadIns[] = {0.3, 0.8, 2.0, 4.0};
// When "stop" comes after the end of a take.
const double kStopsAfter[] = {0.3, 2.0};

std::string break_of(int milliseconds) { return "<break time=\"" + std::to_string(milliseconds) + "ms\"/>"; }

std::string stop_set(const char* kind, double stop_after) {
  char name[48];
  std::snprintf(name, sizeof name, "%s, stop +%.1f s", kind, stop_after);
  return name;
}

// What the device gives around the words of a take.
enum class Quiet {
  Dithered,    // one least-significant step of triangular noise, speech included
  Silent,      // exact digital silence
  NoiseFloor,  // Gaussian noise, speech included
};

// Standard deviation of the noise floor in steps: a quiet microphone's.
constexpr double kNoiseFloor = 30;
// How long the device goes on giving the noise floor after a take: past the
// latest "stop".
constexpr double kNoiseAfterTake = 3.0;

// Speaks `text` after `lead_in` seconds of quiet and writes the capture and
// ALSA configuration files; false when espeak-ng failed. The take's quiet is
// dithered from `seed`, exact digital silence, or a noise floor from `seed`
// that the capture file carries on after the take.
bool make_take(Take& take, const std::string& text, const harness::Voice& voice, double lead_in, Quiet quiet,
               std::uint32_t seed, const std::string& name, const harness::TemporaryDirectory& directory,
               std::string& problem) {
  const auto dither = [&](std::uint32_t s) { return quiet == Quiet::Dithered ? std::optional(s) : std::nullopt; };
  const auto speech = harness::speak(text, directory.file(name + ".wav"), kCaptureRate, dither(seed), voice);
  if (speech.samples.empty()) {
    problem = speech.problem;
    return false;
  }
  std::vector<std::int16_t> captured = harness::silence(lead_in, kCaptureRate, dither(seed + 50));
  captured.insert(captured.end(), speech.samples.begin(), speech.samples.end());
  const std::size_t take_length = captured.size();
  if (quiet == Quiet::NoiseFloor) {
    captured.resize(take_length + static_cast<std::size_t>(kNoiseAfterTake * kCaptureRate), 0);
    captured = harness::with_noise_floor(std::move(captured), kNoiseFloor, seed);
  }
  take.samples.assign(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(take_length));
  take.capture_file = directory.file(name + ".raw");
  take.configuration_file = directory.file(name + ".conf");
  harness::write_raw(take.capture_file, captured);
  harness::write_text(take.configuration_file, harness::capture_configuration(take.capture_file));
  return true;
}

// What a sentence is, spoken: the words for the score, what espeak-ng reads.
struct Spoken {
  std::string reference;
  std::string text;
  int pause = 0;  // milliseconds, 0 without a pause
};

// Every sentence in every voice, the lead-in in turn, each take played with
// every "stop" time. `speak(s)` gives the reference and what espeak-ng reads.
// The takes belong to the set `kind`; their files are named after `files`.
template <typename Sentences, typename Speak>
std::vector<Take> short_takes(const char* kind, const std::string& files, const Sentences& sentences, bool markup,
                              Quiet quiet, std::uint32_t first_seed, Speak speak,
                              const harness::TemporaryDirectory& directory, std::string& problem) {
  std::vector<Take> takes;
  std::uint32_t index = 0;
  for (const auto& sentence : sentences) {
    for (const auto& voice : kVoices) {
      const double lead_in = kLeadIns[index % std::size(kLeadIns)];
      const auto [reference, text, pause] = speak(sentence, index);
      char label[96];
      if (pause > 0) {
        std::snprintf(label, sizeof label, "%s %d wpm, %.1f s, pause %d ms", voice.name, voice.words_per_minute,
                      lead_in, pause);
      } else {
        std::snprintf(label, sizeof label, "%s %d wpm, %.1f s", voice.name, voice.words_per_minute, lead_in);
      }
      Take take{"", label, reference, {}, 0, {}, {}};
      const harness::Voice spoken{voice.name, voice.words_per_minute, markup};
      const std::string name = files + "-" + std::to_string(index);
      if (!make_take(take, text, spoken, lead_in, quiet, first_seed + index, name, directory, problem)) return {};
      for (const double stop_after : kStopsAfter) {
        take.set = stop_set(kind, stop_after);
        take.stop_after = stop_after;
        takes.push_back(take);
      }
      ++index;
    }
  }
  return takes;
}

std::vector<Take> plain_sentence_takes(const char* kind, Quiet quiet, const harness::TemporaryDirectory& directory,
                                       std::string& problem) {
  return short_takes(
      kind, std::string(kind) + "-plain", kPlainSentences, false, quiet, 1,
      [](const char* sentence, std::uint32_t) {
        return Spoken{sentence, sentence};
      },
      directory, problem);
}

std::vector<Take> paused_sentence_takes(const char* kind, Quiet quiet, const harness::TemporaryDirectory& directory,
                                        std::string& problem) {
  return short_takes(
      kind, std::string(kind) + "-paused", kPausedSentences, true, quiet, 1000,
      [](const PausedSentence& sentence, std::uint32_t index) {
        const int pause = 700 + 100 * static_cast<int>(index % 4);
        return Spoken{
            std::string(sentence.before) + " " + sentence.after,
            std::string("<speak>") + sentence.before + "," + break_of(pause) + " " + sentence.after + "</speak>",
            pause};
      },
      directory, problem);
}

// The plain and the paused sentences with the same quiet, in one set.
std::vector<Take> both_kinds_of_takes(const char* kind, Quiet quiet, const harness::TemporaryDirectory& directory,
                                      std::string& problem) {
  auto takes = plain_sentence_takes(kind, quiet, directory, problem);
  if (takes.empty()) return {};
  auto paused = paused_sentence_takes(kind, quiet, directory, problem);
  if (paused.empty()) return {};
  takes.insert(takes.end(), std::make_move_iterator(paused.begin()), std::make_move_iterator(paused.end()));
  return takes;
}

}  // namespace

std::vector<Take> plain_takes(const harness::TemporaryDirectory& directory, std::string& problem) {
  return plain_sentence_takes("plain", Quiet::Dithered, directory, problem);
}

std::vector<Take> paused_takes(const harness::TemporaryDirectory& directory, std::string& problem) {
  return paused_sentence_takes("paused", Quiet::Dithered, directory, problem);
}

std::vector<Take> silent_takes(const harness::TemporaryDirectory& directory, std::string& problem) {
  return both_kinds_of_takes("silent", Quiet::Silent, directory, problem);
}

std::vector<Take> noisy_takes(const harness::TemporaryDirectory& directory, std::string& problem) {
  return both_kinds_of_takes("noisy", Quiet::NoiseFloor, directory, problem);
}

std::vector<Take> long_takes(const harness::TemporaryDirectory& directory, std::string& problem) {
  // The first six paused sentences, a second between sentences: about 30 s.
  // The last one ends the take, so that "stop" follows the speech closely.
  std::string markup = "<speak>";
  std::string reference;
  for (std::size_t s = 0; s < 6; ++s) {
    const auto& sentence = kPausedSentences[s];
    if (s > 0) markup += break_of(1000) + " ";
    markup += std::string(sentence.before) + "," + break_of(800) + " " + sentence.after + ".";
    reference += std::string(reference.empty() ? "" : " ") + sentence.before + " " + sentence.after;
  }
  markup += "</speak>";
  std::vector<Take> takes;
  std::uint32_t index = 0;
  for (const auto& voice : kVoices) {
    Take take{"long",
              std::string(voice.name) + " " + std::to_string(voice.words_per_minute) + " wpm, 0.5 s",
              reference,
              {},
              kStopsAfter[0],
              {},
              {}};
    const harness::Voice spoken{voice.name, voice.words_per_minute, true};
    if (!make_take(take, markup, spoken, 0.5, Quiet::Dithered, 3000 + index, "long-" + std::to_string(index), directory,
                   problem)) {
      return {};
    }
    takes.push_back(std::move(take));
    ++index;
  }
  return takes;
}

}  // namespace vesk_dictation::bench
