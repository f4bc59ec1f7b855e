// UtteranceSegmenter over scripted decoders: which audio each final decode
// gets (the lead-in, the utterances of a window with the pauses between them,
// nothing of a wordless one), when a window is decoded, when the live
// utterance is ended and when it stays open, and the results reported.
//
// The scripted live decoder reads each buffer's first sample: 0 is silence,
// a positive value v is speech in which the live decoder hears the word "l<v>",
// a negative value is speech-like noise without words. Its voice activity
// ends after `quiet_buffers_to_close` silent buffers (as a real one waits for
// half a second of silence). The scripted whole
// decoder hears "w<v>" for each distinct positive value of the audio it gets.
#include "platform_linux/utterance_segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vesk_dictation::linux_layer {
namespace {

constexpr std::size_t kBuffer = 683;  // about what the program's converter hands over

// One type serves as both the live and the whole decoder. process looks only at the first sample
// of each buffer, while decode_whole scans every sample.
struct ScriptedDecoder final : UtteranceDecoder {
  bool start_utterance() override {
    // Starting a new utterance while one is open fails. `starts` counts only the starts that
    // succeed.
    if (in_utterance) return false;
    in_utterance = true;
    ++starts;
    words.clear();
    return true;
  }
  bool process(std::span<const std::int16_t> samples) override {
    // process fails outside an utterance, on an empty buffer, or when fail_process is set.
    if (!in_utterance || samples.empty() || fail_process) return false;
    quiet = samples.front() != 0 ? 0 : quiet + 1;
    // `quiet` counts consecutive silent buffers, and speech lasts until it reaches
    // quiet_buffers_to_close. With 12, speech holds through 11 silent buffers and drops at the
    // 12th; with the default of 1, one silent buffer ends it.
    speech = samples.front() != 0 || (speech && quiet < quiet_buffers_to_close);
    const std::string word = "l" + std::to_string(samples.front());
    // Repeats collapse: three buffers of 7 give one "l7". Negative values never add a word.
    if (samples.front() > 0 && (words.empty() || words.back() != word)) words.push_back(word);
    return true;
  }
  bool in_speech() override { return speech; }
  std::string hypothesis() override {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
  }
  bool end_utterance() override {
    if (!in_utterance) return false;
    in_utterance = false;
    ++ends;
    return true;
  }
  // Every audio it is handed is recorded in `wholes`. fail_whole returns nullopt, a failure, while
  // hears_nothing returns an empty string, a success with no words.
  std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) override {
    if (fail_whole) return std::nullopt;
    wholes.emplace_back(samples.begin(), samples.end());
    if (hears_nothing) return std::string();
    std::set<std::int16_t> seen;
    std::string text;
    for (const std::int16_t sample : samples) {
      // Distinct positive values in first-seen order: the samples 7, 0, 8, 7 give "w7 w8".
      if (sample > 0 && seen.insert(sample).second) text += (text.empty() ? "w" : " w") + std::to_string(sample);
    }
    return text;
  }

  bool in_utterance = false;
  bool speech = false;
  int quiet = 0;
  int quiet_buffers_to_close = 1;
  bool fail_process = false;
  bool fail_whole = false;
  bool hears_nothing = false;
  int starts = 0;
  int ends = 0;
  std::vector<std::string> words;
  std::vector<std::vector<std::int16_t>> wholes;
};

struct Segmenting {
  // live, whole and results are declared before segmenter, so they already exist when it is built
  // from them. begin is called here, so every test starts with segmenting already begun.
  Segmenting() : segmenter(live, whole, [this](platform::TranscriptionResult r) { results.push_back(r); }) {
    EXPECT_TRUE(segmenter.begin());
  }
  // `count` buffers whose samples all hold `value`.
  bool feed(std::int16_t value, int count = 1) {
    for (int i = 0; i < count; ++i) {
      const std::vector<std::int16_t> samples(kBuffer, value);
      // Feeding stops at the first buffer that take rejects, and false is returned.
      if (!segmenter.take(samples)) return false;
    }
    return true;
  }
  // Speech `value` for `speech` buffers, then `quiet` buffers of silence.
  bool say(std::int16_t value, int speech, int quiet) { return feed(value, speech) && feed(0, quiet); }
  std::vector<std::string> finals() const {
    std::vector<std::string> texts;
    for (const auto& r : results) {
      if (r.is_final) texts.push_back(r.text);
    }
    return texts;
  }

  ScriptedDecoder live;
  ScriptedDecoder whole;
  std::vector<platform::TranscriptionResult> results;
  UtteranceSegmenter segmenter;
};

std::vector<std::int16_t> repeated(std::int16_t value, std::size_t count) { return std::vector<std::int16_t>(count, value); }

// Buffers that a window of this many buffers fills.
constexpr int kWindowBuffers = static_cast<int>((kWindowSamples + kBuffer - 1) / kBuffer);

std::vector<std::int16_t> concatenated(std::initializer_list<std::pair<std::int16_t, int>> runs) {
  std::vector<std::int16_t> samples;
  for (const auto& [value, buffers] : runs) {
    const auto more = repeated(value, buffers * kBuffer);
    samples.insert(samples.end(), more.begin(), more.end());
  }
  return samples;
}

TEST(UtteranceSegmenter, UtterancesOfAShortWindowAreDecodedTogetherAtTheEnd) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;  // half a second
  // Twenty silent buffers are more than the lead-in keeps, so only its tail reaches the whole
  // decode.
  ASSERT_TRUE(run.feed(0, 20));           // more silence than the lead-in holds
  // Twenty quiet buffers exceed the 12 needed to close, so the first utterance closes while its
  // window is still short.
  ASSERT_TRUE(run.say(7, 3, 20));         // a pause inside the sentence closes the first utterance
  ASSERT_TRUE(run.say(8, 2, 2));
  EXPECT_TRUE(run.whole.wholes.empty()) << "a closed utterance is not final while its window is short";
  EXPECT_TRUE(run.finals().empty());
  ASSERT_TRUE(run.segmenter.end());

  ASSERT_EQ(run.whole.wholes.size(), 1u);
  // Expected audio: kLeadInSamples zeros, then every buffer from the first speech on, including
  // the 20-buffer pause and the closing 2.
  std::vector<std::int16_t> expected = repeated(0, kLeadInSamples);
  const auto rest = concatenated({{7, 3}, {0, 20}, {8, 2}, {0, 2}});
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(run.whole.wholes[0], expected) << "half a second of lead-in, then every sample, pauses included";
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w7 w8"});
  // One end comes when the first utterance closes and one comes at segmenter.end().
  EXPECT_EQ(run.live.ends, 2) << "each utterance with words is ended in the live decoder, the last with the input";
}

TEST(UtteranceSegmenter, ProvisionalResultsHoldTheWindowsClosedUtterancesAndAreReplaced) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;
  // Thirteen quiet buffers close the first utterance (12 are needed), and its "l1" stays in the
  // provisional text of the next one.
  ASSERT_TRUE(run.say(1, 1, 13));
  ASSERT_TRUE(run.say(2, 2, 1));
  ASSERT_TRUE(run.segmenter.end());
  std::vector<std::string> provisional;
  for (const auto& r : run.results) {
    if (!r.is_final) provisional.push_back(r.text);
  }
  EXPECT_EQ(provisional, (std::vector<std::string>{"l1", "l1 l2"}));
  ASSERT_FALSE(run.results.empty());
  EXPECT_TRUE(run.results.back().is_final);
  EXPECT_EQ(run.results.back().text, "w1 w2");
}

TEST(UtteranceSegmenter, AFullWindowIsDecodedWhenAnUtteranceClosesAndTheNextStartsWithItsQuietEnd) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;
  ASSERT_TRUE(run.say(1, 2, 13));
  // kWindowBuffers of speech fill the window, so the close itself triggers the whole decode.
  ASSERT_TRUE(run.say(2, kWindowBuffers, 13));  // the window is full when this utterance closes
  ASSERT_EQ(run.whole.wholes.size(), 1u) << "decoded at the close, before the end of the input";
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w1 w2"});
  EXPECT_EQ(run.live.ends, 2) << "each utterance with words is ended in the live decoder";
  // One start comes from begin, and one more after each of the two closes.
  EXPECT_EQ(run.live.starts, 3) << "and the next one started";

  ASSERT_TRUE(run.say(3, 2, 13));
  ASSERT_TRUE(run.segmenter.end());
  ASSERT_EQ(run.whole.wholes.size(), 2u);
  // A later window's final begins with a space, so appending the finals reads "w1 w2 w3".
  EXPECT_EQ(run.finals(), (std::vector<std::string>{"w1 w2", " w3"})) << "later windows start with a space";
  const auto& next = run.whole.wholes[1];
  // Worked size: the 13 quiet buffers close the utterance at the 12th, which leaves 1 silent
  // buffer after the close. Then come 2 of speech and 13 of quiet, so 16 buffers in all follow the
  // carried-over samples.
  EXPECT_EQ(next.size(), kCarriedOverSamples + (1 + 2 + 13) * kBuffer)
      << "the quiet end, the silence after the close, then the new utterance";
  // The carried-over samples hold no 2, so they come from the silent tail and not from the
  // previous window's speech.
  EXPECT_EQ(std::count(next.begin(), next.end(), std::int16_t{2}), 0) << "no word of the last window";
  for (const auto& r : run.results) {
    // Every provisional result after the first window also starts with a space.
    if (!r.is_final && r.text != "l1" && r.text != "l1 l2") {
      EXPECT_EQ(r.text.front(), ' ') << r.text;
    }
  }
}

TEST(UtteranceSegmenter, AShortLeadInIsWhateverCameBefore) {
  Segmenting run;
  ASSERT_TRUE(run.feed(0, 2));
  ASSERT_TRUE(run.say(5, 1, 1));
  ASSERT_TRUE(run.segmenter.end());
  ASSERT_EQ(run.whole.wholes.size(), 1u);
  // Two silent buffers are shorter than the lead-in, so the whole decode gets all 4 buffers: 2
  // silent, 1 of speech and 1 silent.
  EXPECT_EQ(run.whole.wholes[0].size(), 4 * kBuffer);
}

TEST(UtteranceSegmenter, AWordlessUtteranceLeavesTheLiveUtteranceOpenAndIsNotPartOfTheNextWindow) {
  Segmenting run;
  ASSERT_TRUE(run.feed(0, 20));
  // Non-zero values count as voice activity but add no word. With the default close after 1 quiet
  // buffer, the last buffer ends it.
  ASSERT_TRUE(run.say(-3, 4, 1));  // noise that voice activity takes for speech
  EXPECT_EQ(run.live.ends, 0) << "ending it would move the live normalisation towards the noise";
  EXPECT_TRUE(run.live.in_utterance);
  // With no words there is no sentence to wait for, so the wordless audio is whole-decoded at
  // once.
  ASSERT_EQ(run.whole.wholes.size(), 1u) << "decoded at once: there is no sentence to wait for";
  EXPECT_TRUE(run.results.empty()) << "nothing was shown, so nothing is replaced";

  ASSERT_TRUE(run.feed(0, 20));
  ASSERT_TRUE(run.say(9, 2, 1));
  ASSERT_TRUE(run.segmenter.end());
  ASSERT_EQ(run.whole.wholes.size(), 2u);
  const auto& next = run.whole.wholes[1];
  EXPECT_EQ(std::count(next.begin(), next.end(), std::int16_t{-3}), 0) << "the noise is let go";
  // The 20 silent buffers between noise and speech push the noise out. The next window is the
  // lead-in plus 2 buffers of speech and 1 quiet.
  EXPECT_EQ(next.size(), kLeadInSamples + 3 * kBuffer);
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w9"});
}

TEST(UtteranceSegmenter, NoiseRightBeforeSpeechCanBeItsLeadIn) {
  Segmenting run;
  ASSERT_TRUE(run.say(-3, 2, 1));
  ASSERT_TRUE(run.say(4, 1, 1));
  ASSERT_TRUE(run.segmenter.end());
  ASSERT_EQ(run.whole.wholes.size(), 2u);
  // The wordless utterance's 3 buffers (2 noise, 1 quiet) fit within the lead-in, so all of them
  // precede the 2 buffers of speech.
  EXPECT_EQ(run.whole.wholes[1].size(), 3 * kBuffer + 2 * kBuffer)
      << "the quiet end of the wordless utterance is the audio right before the next one";
  EXPECT_EQ(run.whole.wholes[1].front(), -3);
}

TEST(UtteranceSegmenter, ShownWordsThatTheWholeDecodeDropsGetAnEmptyFinal) {
  Segmenting run;
  run.whole.hears_nothing = true;
  ASSERT_TRUE(run.say(6, 2, 1));
  ASSERT_TRUE(run.segmenter.end());
  // Exactly two results: the provisional "l6" and an empty final that replaces it.
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_EQ(run.results[0].text, "l6");
  EXPECT_TRUE(run.results[1].is_final);
  EXPECT_EQ(run.results[1].text, "") << "the provisional words are replaced";
}

TEST(UtteranceSegmenter, TheEndOfTheInputFinalizesTheOpenWindow) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> buffers;
    std::vector<std::string> finals;
    std::size_t whole_decodes;
  };
  const Case cases[] = {
      {"speech up to the end", {0, 0, 4, 5}, {"w4 w5"}, 1},
      {"silence at the end", {0, 4, 0, 0}, {"w4"}, 1},
      {"nothing but silence", {0, 0, 0}, {}, 0},
      {"noise up to the end", {0, -2, -2}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segmenting run;
    // Each value is one buffer, and the default close after 1 quiet buffer applies.
    for (const std::int16_t value : c.buffers) ASSERT_TRUE(run.feed(value));
    ASSERT_TRUE(run.segmenter.end());
    EXPECT_EQ(run.finals(), c.finals);
    EXPECT_EQ(run.whole.wholes.size(), c.whole_decodes);
    // In every case, even without speech, the live utterance is closed when the input ends.
    EXPECT_FALSE(run.live.in_utterance) << "the live utterance ends with the input";
  }
}

TEST(UtteranceSegmenter, ADecoderFailureIsReported) {
  {
    Segmenting run;
    run.live.fail_process = true;
    // The first buffer already fails because the live decoder's process fails.
    EXPECT_FALSE(run.feed(0));
  }
  {
    Segmenting run;
    run.whole.fail_whole = true;
    // With no quiet buffers the window is still open at the end, so its whole decode, and with it
    // the failure, happens in end().
    ASSERT_TRUE(run.say(3, 1, 0));
    EXPECT_FALSE(run.segmenter.end()) << "the window ends with a failed whole decode";
  }
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
