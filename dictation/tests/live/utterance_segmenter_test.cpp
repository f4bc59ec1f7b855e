// UtteranceSegmenter over scripted decoders: which audio each final decode
// gets (the lead-in, the utterance, nothing of a wordless one), when the live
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

struct ScriptedDecoder final : UtteranceDecoder {
  bool start_utterance() override {
    if (in_utterance) return false;
    in_utterance = true;
    ++starts;
    words.clear();
    return true;
  }
  bool process(std::span<const std::int16_t> samples) override {
    if (!in_utterance || samples.empty() || fail_process) return false;
    quiet = samples.front() != 0 ? 0 : quiet + 1;
    speech = samples.front() != 0 || (speech && quiet < quiet_buffers_to_close);
    const std::string word = "l" + std::to_string(samples.front());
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
  std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) override {
    if (fail_whole) return std::nullopt;
    wholes.emplace_back(samples.begin(), samples.end());
    if (hears_nothing) return std::string();
    std::set<std::int16_t> seen;
    std::string text;
    for (const std::int16_t sample : samples) {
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
  Segmenting() : segmenter(live, whole, [this](platform::TranscriptionResult r) { results.push_back(r); }) {
    EXPECT_TRUE(segmenter.begin());
  }
  // `count` buffers whose samples all hold `value`.
  bool feed(std::int16_t value, int count = 1) {
    for (int i = 0; i < count; ++i) {
      const std::vector<std::int16_t> samples(kBuffer, value);
      if (!segmenter.take(samples)) return false;
    }
    return true;
  }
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

TEST(UtteranceSegmenter, TheFinalResultIsAWholeDecodeOfTheUtteranceAndItsLeadIn) {
  Segmenting run;
  ASSERT_TRUE(run.feed(0, 20));  // more silence than the lead-in holds
  ASSERT_TRUE(run.feed(7, 3));
  ASSERT_TRUE(run.feed(8, 2));
  ASSERT_TRUE(run.feed(0));  // voice activity ends

  ASSERT_EQ(run.whole.wholes.size(), 1u);
  std::vector<std::int16_t> expected = repeated(0, kLeadInSamples);
  for (std::int16_t value : {7, 7, 7, 8, 8, 0}) {
    const auto more = repeated(value, kBuffer);
    expected.insert(expected.end(), more.begin(), more.end());
  }
  EXPECT_EQ(run.whole.wholes[0], expected) << "half a second of lead-in, then every sample of the utterance";

  ASSERT_FALSE(run.results.empty());
  EXPECT_FALSE(run.results.front().is_final) << "provisional results come from the live decoder";
  EXPECT_EQ(run.results.front().text, "l7");
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w7 w8"});
  EXPECT_EQ(run.live.ends, 1) << "an utterance with words is ended in the live decoder";
  EXPECT_EQ(run.live.starts, 2) << "and the next one started";
}

TEST(UtteranceSegmenter, AShortLeadInIsWhateverCameBefore) {
  Segmenting run;
  ASSERT_TRUE(run.feed(0, 2));
  ASSERT_TRUE(run.feed(5));
  ASSERT_TRUE(run.feed(0));
  ASSERT_EQ(run.whole.wholes.size(), 1u);
  EXPECT_EQ(run.whole.wholes[0].size(), 4 * kBuffer);
}

TEST(UtteranceSegmenter, AWordlessUtteranceLeavesTheLiveUtteranceOpenAndIsNotPartOfTheNext) {
  Segmenting run;
  ASSERT_TRUE(run.feed(0, 20));
  ASSERT_TRUE(run.feed(-3, 4));  // noise that voice activity takes for speech
  ASSERT_TRUE(run.feed(0));
  EXPECT_EQ(run.live.ends, 0) << "ending it would move the live normalisation towards the noise";
  EXPECT_TRUE(run.live.in_utterance);
  EXPECT_TRUE(run.results.empty()) << "nothing was shown, so nothing is replaced";

  ASSERT_TRUE(run.feed(0, 20));
  ASSERT_TRUE(run.feed(9, 2));
  ASSERT_TRUE(run.feed(0));
  ASSERT_EQ(run.whole.wholes.size(), 2u);
  const auto& next = run.whole.wholes[1];
  EXPECT_EQ(std::count(next.begin(), next.end(), std::int16_t{-3}), 0) << "the noise is let go";
  EXPECT_EQ(next.size(), kLeadInSamples + 3 * kBuffer);
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w9"});
  EXPECT_EQ(run.live.ends, 1);
}

TEST(UtteranceSegmenter, NoiseRightBeforeSpeechCanBeItsLeadIn) {
  Segmenting run;
  ASSERT_TRUE(run.feed(-3, 2));
  ASSERT_TRUE(run.feed(0));
  ASSERT_TRUE(run.feed(4));
  ASSERT_TRUE(run.feed(0));
  ASSERT_EQ(run.whole.wholes.size(), 2u);
  EXPECT_EQ(run.whole.wholes[1].size(), 3 * kBuffer + 2 * kBuffer)
      << "the quiet end of the wordless utterance is the audio right before the next one";
  EXPECT_EQ(run.whole.wholes[1].front(), -3);
}

TEST(UtteranceSegmenter, ShownWordsThatTheWholeDecodeDropsGetAnEmptyFinal) {
  Segmenting run;
  run.whole.hears_nothing = true;
  ASSERT_TRUE(run.feed(6, 2));
  ASSERT_TRUE(run.feed(0));
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_EQ(run.results[0].text, "l6");
  EXPECT_TRUE(run.results[1].is_final);
  EXPECT_EQ(run.results[1].text, "") << "the provisional words are replaced";
  EXPECT_EQ(run.live.ends, 1) << "the live decoder did hear words: its utterance ends";
}

TEST(UtteranceSegmenter, LaterUtterancesStartWithASpaceAndHearNothingOfTheLastOne) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;  // half a second
  for (std::int16_t word : {1, 2, 3}) {
    ASSERT_TRUE(run.feed(word));
    ASSERT_TRUE(run.feed(0, 12));
  }
  EXPECT_EQ(run.finals(), (std::vector<std::string>{"w1", " w2", " w3"}));
  for (const auto& r : run.results) {
    if (!r.is_final && r.text != "l1") {
      EXPECT_EQ(r.text.front(), ' ') << r.text;
    }
  }
  ASSERT_EQ(run.whole.wholes.size(), 3u);
  EXPECT_EQ(run.whole.wholes[1].size(), kCarriedOverSamples + 13 * kBuffer);
}

TEST(UtteranceSegmenter, TheEndOfTheInputFinalizesTheOpenUtterance) {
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
    for (const std::int16_t value : c.buffers) ASSERT_TRUE(run.feed(value));
    ASSERT_TRUE(run.segmenter.end());
    EXPECT_EQ(run.finals(), c.finals);
    EXPECT_EQ(run.whole.wholes.size(), c.whole_decodes);
    EXPECT_FALSE(run.live.in_utterance) << "the live utterance ends with the input";
  }
}

TEST(UtteranceSegmenter, ADecoderFailureIsReported) {
  {
    Segmenting run;
    run.live.fail_process = true;
    EXPECT_FALSE(run.feed(0));
  }
  {
    Segmenting run;
    run.whole.fail_whole = true;
    ASSERT_TRUE(run.feed(3));
    EXPECT_FALSE(run.feed(0)) << "the utterance closes with a failed whole decode";
  }
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
