// The benchmark's sentences, voices and takes.
#include "bench/takes.h"

#include <iterator>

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

// Voices that the installed model hears best among espeak-ng's, one faster
// and one slower (word gaps with -g would spoil the recogniser's own decode,
// so the pauses are breaks in the markup).
const harness::Voice kPausedVoices[] = {
    {"en-us+klatt2", 150, true},
    {"en-us+f2", 130, true},
};
const double kLeadIns[] = {0.5, 1.5};

std::string break_of(int milliseconds) { return "<break time=\"" + std::to_string(milliseconds) + "ms\"/>"; }

// Speaks `text` after `lead_in` seconds of quiet and writes the capture and
// ALSA configuration files; false when espeak-ng failed.
bool make_take(Take& take, const std::string& text, const harness::Voice& voice, double lead_in, std::uint32_t seed,
               const std::string& name, const harness::TemporaryDirectory& directory, std::string& problem) {
  const auto speech = harness::speak(text, directory.file(name + ".wav"), kCaptureRate, seed, voice);
  if (speech.samples.empty()) {
    problem = speech.problem;
    return false;
  }
  take.samples = harness::silence(lead_in, kCaptureRate, seed + 50);
  take.samples.insert(take.samples.end(), speech.samples.begin(), speech.samples.end());
  take.capture_file = directory.file(name + ".raw");
  take.configuration_file = directory.file(name + ".conf");
  harness::write_raw(take.capture_file, take.samples);
  harness::write_text(take.configuration_file, harness::capture_configuration(take.capture_file));
  return true;
}

}  // namespace

std::vector<Take> plain_takes(unsigned takes_per_sentence, const harness::TemporaryDirectory& directory,
                              std::string& problem) {
  std::vector<Take> takes;
  for (std::size_t s = 0; s < std::size(kPlainSentences); ++s) {
    for (std::uint32_t t = 0; t < takes_per_sentence; ++t) {
      Take take{"plain", "m3 120 wpm, 0.5 s, seed " + std::to_string(t + 1), kPlainSentences[s], {}, {}, {}};
      const auto seed = static_cast<std::uint32_t>(s * 100 + t + 1);
      const std::string name = "plain-" + std::to_string(s) + "-" + std::to_string(t);
      if (!make_take(take, kPlainSentences[s], harness::Voice{}, 0.5, seed, name, directory, problem)) return {};
      takes.push_back(std::move(take));
    }
  }
  return takes;
}

std::vector<Take> paused_takes(const harness::TemporaryDirectory& directory, std::string& problem) {
  std::vector<Take> takes;
  std::uint32_t index = 0;
  for (const auto& voice : kPausedVoices) {
    for (const double lead_in : kLeadIns) {
      for (const auto& sentence : kPausedSentences) {
        const int pause = 700 + 100 * static_cast<int>(index % 4);
        char label[96];
        std::snprintf(label, sizeof label, "%s %d wpm, %.1f s, pause %d ms", voice.name.c_str(),
                      voice.words_per_minute, lead_in, pause);
        Take take{"paused", label, std::string(sentence.before) + " " + sentence.after, {}, {}, {}};
        const std::string markup =
            std::string("<speak>") + sentence.before + "," + break_of(pause) + " " + sentence.after + "</speak>";
        if (!make_take(take, markup, voice, lead_in, 1000 + index, "paused-" + std::to_string(index), directory,
                       problem)) {
          return {};
        }
        takes.push_back(std::move(take));
        ++index;
      }
    }
  }
  return takes;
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
  for (const auto& voice : kPausedVoices) {
    Take take{"long", voice.name + " " + std::to_string(voice.words_per_minute) + " wpm, 0.5 s", reference, {}, {}, {}};
    if (!make_take(take, markup, voice, 0.5, 3000 + index, "long-" + std::to_string(index), directory, problem)) {
      return {};
    }
    takes.push_back(std::move(take));
    ++index;
  }
  return takes;
}

}  // namespace vesk_dictation::bench
