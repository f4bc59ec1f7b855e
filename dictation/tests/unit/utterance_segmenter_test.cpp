// UtteranceSegmenter over scripted decoders: which samples of the input each
// whole decode gets (windows that abut from the first sample and begin on the
// frame grid, lead-ins capped after a long quiet, the pauses inside a window, nothing after the last
// close), when decodes are launched, when a window ends, when it is cut at
// its last pause at the end of the input, when its words may be reported,
// their order, and the results reported.
//
// The scripted live decoder reads each buffer's first sample: 0 is silence,
// a positive value v is speech in which the live decoder hears the word "l<v>",
// a negative value is speech-like noise without words. The other samples of
// a silent buffer are marks of their place in the input (below -1000), so
// that a decode's samples show exactly which part of the input it got. Its voice activity
// ends after `quiet_buffers_to_close` silent buffers (as a real one waits for
// half a second of silence). A scripted whole decode hears "w<v>" for each
// distinct positive value of the audio it gets. Whole decodes run at once
// when launched, or, while `hold` is set, only when released or waited for.
#include "segmenting/utterance_segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vesk_dictation::segmenting {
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
    if (!in_utterance || fail_end) return false;
    in_utterance = false;
    ++ends;
    return true;
  }
  std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) override {
    if (fail_whole || in_utterance) return std::nullopt;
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
  bool fail_end = false;
  bool fail_whole = false;
  bool hears_nothing = false;
  int starts = 0;
  int ends = 0;
  std::vector<std::string> words;
  std::vector<std::vector<std::int16_t>> wholes;
};

struct ScriptedDecodes final : WindowDecodes {
  struct Launched {
    std::vector<std::int16_t> samples;
    std::optional<std::string> words;
    bool done = false;
    bool forgotten = false;
    bool lent = false;  // decoded by the decoder that the waiter lent
    int live_ends = 0;  // utterances the live decoder had ended by the launch
  };

  Job launch(std::vector<std::int16_t> samples) override {
    jobs.push_back(Launched{std::move(samples)});
    jobs.back().live_ends = live != nullptr ? live->ends : 0;
    if (!hold) release(jobs.size());
    return jobs.size();
  }
  bool finished(Job job) override { return jobs.at(job - 1).done; }
  std::optional<std::string> wait(Job job, const Lender& lend) override {
    Launched& launched = jobs.at(job - 1);
    EXPECT_FALSE(launched.forgotten) << "waited for a forgotten decode";
    if (!launched.done) {
      UtteranceDecoder* decoder = lend();
      if (decoder == nullptr) return std::nullopt;
      launched.words = decoder->decode_whole(launched.samples);
      launched.done = launched.lent = true;
    }
    return launched.words;
  }
  void forget(Job job) override { jobs.at(job - 1).forgotten = true; }
  void release(Job job) {
    Launched& launched = jobs.at(job - 1);
    launched.words = whole.decode_whole(launched.samples);
    launched.done = true;
  }
  std::vector<Launched> used() const {
    std::vector<Launched> kept;
    std::copy_if(jobs.begin(), jobs.end(), std::back_inserter(kept), [](const auto& j) { return !j.forgotten; });
    return kept;
  }

  ScriptedDecoder whole;
  const ScriptedDecoder* live = nullptr;
  bool hold = false;
  std::vector<Launched> jobs;
};

struct Segmenting {
  explicit Segmenting(std::size_t buffer_samples = kBuffer)
      : buffer(buffer_samples),
        segmenter(live, decodes, [this](platform::TranscriptionResult r) { results.push_back(r); }) {
    decodes.live = &live;
    EXPECT_TRUE(segmenter.begin());
  }
  // `count` buffers led by `value`: all of it for speech and noise; silence
  // carries the marks of its place in the input after its first sample.
  bool feed(std::int16_t value, int count = 1) {
    for (int i = 0; i < count; ++i) {
      std::vector<std::int16_t> samples(buffer, value);
      for (std::size_t at = 1; value == 0 && at < samples.size(); ++at) {
        samples[at] = static_cast<std::int16_t>(-1000 - static_cast<int>((input.size() + at) % 30000));
      }
      input.insert(input.end(), samples.begin(), samples.end());
      if (!segmenter.take(samples)) return false;
    }
    return true;
  }
  // Speech `value` for `speech` buffers, then `quiet` buffers of silence.
  bool say(std::int16_t value, int speech, int quiet) { return feed(value, speech) && feed(0, quiet); }
  // The input from sample `from` up to sample `to`.
  std::vector<std::int16_t> taken(std::size_t from, std::size_t to) const {
    return std::vector<std::int16_t>(input.begin() + static_cast<std::ptrdiff_t>(from),
                                     input.begin() + static_cast<std::ptrdiff_t>(to));
  }
  std::vector<std::string> texts(bool is_final) const {
    std::vector<std::string> texts;
    for (const auto& r : results) {
      if (r.is_final == is_final) texts.push_back(r.text);
    }
    return texts;
  }
  std::vector<std::string> finals() const { return texts(true); }

  std::size_t buffer;  // samples per buffer taken
  ScriptedDecoder live;
  ScriptedDecodes decodes;
  std::vector<platform::TranscriptionResult> results;
  std::vector<std::int16_t> input;  // every sample taken so far
  UtteranceSegmenter segmenter;
};

// Buffers that a window of this many buffers fills.
constexpr int kWindowBuffers = static_cast<int>((kWindowSamples + kBuffer - 1) / kBuffer);
// Samples in this many buffers.
constexpr std::size_t buffers(int count) { return static_cast<std::size_t>(count) * kBuffer; }
// Where a window ends at a close after this many buffers: rounded back to the
// frame grid, on which every window begins.
constexpr std::size_t at_close(int count) { return buffers(count) / kFrameSamples * kFrameSamples; }
// Where a lead-in capped at the longest begins when the quiet before it ends
// after this many buffers: on the frame grid.
constexpr std::size_t capped_lead_in(int count) {
  const std::size_t from = buffers(count) - kLongestLeadInSamples;
  return (from + kFrameSamples - 1) / kFrameSamples * kFrameSamples;
}

TEST(UtteranceSegmenter, WindowsAbutFromTheFirstSampleWithLongQuietCapped) {
  struct Run {
    std::int16_t value;
    int speech;
    int quiet;
  };
  struct Case {
    const char* name;
    std::vector<Run> script;
    std::vector<std::pair<std::size_t, std::size_t>> windows;  // the input samples each final decode gets
  };
  // Voice activity closes an utterance on its 12th silent buffer; a window
  // ends at a close once it holds kWindowBuffers after its lead-in.
  const std::size_t second_starts = at_close(kWindowBuffers + 12);
  const Case cases[] = {
      {"a pause inside a sentence, speech up to the end",
       {{0, 0, 20}, {7, 3, 20}, {8, 2, 2}},
       {{0, buffers(47)}}},
      {"little quiet before the first word",
       {{0, 0, 2}, {5, 1, 13}},
       {{0, at_close(15)}}},
      {"a long quiet start",
       {{0, 0, 100}, {5, 2, 13}},
       {{capped_lead_in(100), at_close(114)}}},
      {"two windows",
       {{1, kWindowBuffers, 13}, {3, 2, 13}},
       {{0, second_starts}, {second_starts, at_close(kWindowBuffers + 27)}}},
      {"a long pause between two windows",
       {{1, kWindowBuffers, 12 + 100}, {3, 2, 13}},
       {{0, second_starts},
        {capped_lead_in(kWindowBuffers + 112), at_close(kWindowBuffers + 126)}}},
      {"a long pause after a short utterance ends its window",
       {{4, 2, 12 + 100}, {3, 2, 13}},
       {{0, at_close(14)}, {capped_lead_in(114), at_close(114 + 14)}}},
      {"noise before the first words does not count towards a full window",
       {{-3, 4, 12 + 20}, {1, kWindowBuffers - 20, 13}, {2, 2, 13 + 60}},
       {{0, at_close(kWindowBuffers + 43)}}},
      {"noise alone fills a window",
       {{0, 0, 20}, {-3, kWindowBuffers, 13}, {5, 2, 13 + 60}},
       {{0, at_close(20 + kWindowBuffers + 12)},
        {at_close(20 + kWindowBuffers + 12), at_close(20 + kWindowBuffers + 27)}}},
      {"a wordless utterance in the quiet start",
       {{0, 0, 20}, {-3, 4, 40}, {9, 2, 13 + 30}},
       {{0, at_close(20 + 4 + 40 + 14)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segmenting run;
    run.live.quiet_buffers_to_close = 12;
    for (const auto& part : c.script) ASSERT_TRUE(run.say(part.value, part.speech, part.quiet));
    ASSERT_TRUE(run.segmenter.end());
    const auto used = run.decodes.used();
    ASSERT_EQ(used.size(), c.windows.size());
    for (std::size_t w = 0; w < used.size(); ++w) {
      EXPECT_EQ(used[w].samples, run.taken(c.windows[w].first, c.windows[w].second)) << "window " << w;
    }
  }
}

TEST(UtteranceSegmenter, EveryWindowBeginsOnTheFrameGridWhateverThePauseAndBufferLengths) {
  // Quiet, speech, a pause, speech, a pause, speech: around the pause after
  // which a window ends at its last close and the next one starts with the
  // longest lead-in, in buffers of the grid's step, of sizes off it, and of
  // more than the longest lead-in.
  const std::size_t buffer_sizes[] = {160, 441, 683, 1024, 4099, 33333};
  const auto in_buffers = [](std::size_t samples, std::size_t size) {
    return std::max(1, static_cast<int>((samples + size - 1) / size));
  };
  const auto speech_in = [](const std::vector<std::int16_t>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](std::int16_t sample) { return sample > 0; });
  };
  for (const std::size_t size : buffer_sizes) {
    const int close_after = in_buffers(8000, size);  // voice activity closes after half a second of quiet
    const int speech = in_buffers(4800, size);
    const int window_ends_after = close_after + in_buffers(kLongestLeadInSamples, size);
    for (int pause = std::max(1, window_ends_after - 20); pause <= window_ends_after + 12; ++pause) {
      SCOPED_TRACE(testing::Message() << "buffers of " << size << " samples, pauses of " << pause << " buffers");
      Segmenting run(size);
      run.live.quiet_buffers_to_close = close_after;
      ASSERT_TRUE(run.feed(0, pause));
      ASSERT_TRUE(run.say(1, speech, pause));
      ASSERT_TRUE(run.say(2, speech, pause));
      ASSERT_TRUE(run.say(3, speech, close_after + 1));
      ASSERT_TRUE(run.segmenter.end());

      // Where in the input each decode's samples lie (each holds speech of
      // its own), in input order.
      std::vector<std::pair<std::size_t, std::size_t>> decoded;
      for (const auto& used : run.decodes.used()) {
        const auto found = std::search(run.input.begin(), run.input.end(), used.samples.begin(), used.samples.end());
        ASSERT_NE(found, run.input.end());
        const auto from = static_cast<std::size_t>(found - run.input.begin());
        decoded.emplace_back(from, from + used.samples.size());
      }
      std::sort(decoded.begin(), decoded.end());
      std::size_t previous_end = 0;
      std::ptrdiff_t speech_decoded = 0;
      for (const auto& [from, to] : decoded) {
        EXPECT_EQ(from % kFrameSamples, 0u) << "a window begins at sample " << from;
        ASSERT_GE(from, previous_end) << "decoded twice";
        const auto window = run.taken(from, to);
        speech_decoded += speech_in(window);
        if (from > previous_end) {
          EXPECT_EQ(speech_in(run.taken(previous_end, from)), 0) << "speech left out before sample " << from;
          const auto lead_in = std::find_if(window.begin(), window.end(), [](std::int16_t s) { return s > 0; });
          EXPECT_GT(lead_in - window.begin(), static_cast<std::ptrdiff_t>(kLongestLeadInSamples - kFrameSamples))
              << "only quiet beyond the longest lead-in is left out";
        }
        previous_end = to;
      }
      EXPECT_EQ(speech_decoded, speech_in(run.input)) << "every sample of speech is decoded";
    }
  }
}

TEST(UtteranceSegmenter, UtterancesOfAShortWindowAreDecodedTogetherAtTheEnd) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;  // half a second
  ASSERT_TRUE(run.feed(0, 20));
  ASSERT_TRUE(run.say(7, 3, 20));  // a pause inside the sentence closes the first utterance
  ASSERT_TRUE(run.say(8, 2, 2));
  EXPECT_TRUE(run.finals().empty()) << "a closed utterance is not final while its window is short";
  ASSERT_TRUE(run.segmenter.end());

  ASSERT_EQ(run.decodes.jobs.size(), 2u) << "the decode up to the first close, then the whole window's";
  EXPECT_TRUE(run.decodes.jobs[0].forgotten) << "the window did not end at the first close";
  ASSERT_EQ(run.decodes.used().size(), 1u);
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w7 w8"});
  EXPECT_EQ(run.live.ends, 1) << "each closed utterance with words is ended in the live decoder, the last is left open";
}

TEST(UtteranceSegmenter, ProvisionalResultsHoldTheWordsOfEveryWindowNotYetFinal) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;
  ASSERT_TRUE(run.say(1, 1, 13));
  ASSERT_TRUE(run.say(2, 2, 1));
  ASSERT_TRUE(run.segmenter.end());
  EXPECT_EQ(run.texts(false), (std::vector<std::string>{"l1", "l1 l2"}));
  ASSERT_FALSE(run.results.empty());
  EXPECT_TRUE(run.results.back().is_final);
  EXPECT_EQ(run.results.back().text, "w1 w2");
}

TEST(UtteranceSegmenter, AFullWindowEndsWhenAnUtteranceClosesAndItsFinalWordsComeAtOnce) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;
  ASSERT_TRUE(run.feed(0, 60));                 // a lead-in, which does not count towards a full window
  ASSERT_TRUE(run.say(1, kWindowBuffers, 13));  // the window is full when this utterance closes
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w1"}) << "final at the close, before the end of the input";
  EXPECT_EQ(run.live.ends, 1);
  EXPECT_EQ(run.live.starts, 2) << "and the next one started";

  ASSERT_TRUE(run.say(3, 2, 13));
  ASSERT_TRUE(run.segmenter.end());
  EXPECT_EQ(run.finals(), (std::vector<std::string>{"w1", " w3"})) << "later windows start with a space";
  for (const auto& text : run.texts(false)) {
    if (text != "l1") {
      EXPECT_EQ(text.front(), ' ') << text;
    }
  }
}

TEST(UtteranceSegmenter, AWindowWhoseLastUtteranceClosedEndsAtThatClose) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;
  ASSERT_TRUE(run.say(4, 3, 11));
  EXPECT_TRUE(run.decodes.jobs.empty()) << "nothing is decoded before the utterance closes";
  ASSERT_TRUE(run.feed(0, 1));
  EXPECT_EQ(run.decodes.jobs.size(), 1u) << "decoded from the close on";
  ASSERT_TRUE(run.feed(0, 30));
  EXPECT_EQ(run.decodes.jobs.size(), 1u);
  EXPECT_TRUE(run.finals().empty()) << "not final while the window may still grow";
  ASSERT_TRUE(run.segmenter.end());
  EXPECT_EQ(run.decodes.jobs.size(), 1u) << "that decode is the final one";
  const auto used = run.decodes.used();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].samples, run.taken(0, at_close(15))) << "nothing of the quiet after the close";
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w4"});
}

TEST(UtteranceSegmenter, AtACloseTheDecodeIsLaunchedBeforeTheLiveDecoderEndsTheUtterance) {
  struct Run {
    std::int16_t value;
    int speech;
  };
  struct Case {
    const char* name;
    std::vector<Run> utterances;  // each closed by the quiet after it
  };
  // Ending an utterance in a live decoder may run its final passes, which take
  // a good part of a second on a long utterance: the decode launched at the
  // close must not wait for them, least of all just before "stop".
  const Case cases[] = {
      {"the first close of a window", {{4, 3}}},
      {"a later close of the window", {{4, 3}, {5, 3}}},
      {"a close that ends a full window", {{1, kWindowBuffers}}},
      {"a wordless utterance, not ended, then one with words", {{-3, 3}, {6, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segmenting run;
    run.live.quiet_buffers_to_close = 12;
    int ended_before = 0;
    for (const auto& utterance : c.utterances) {
      ASSERT_TRUE(run.say(utterance.value, utterance.speech, 13));
      ASSERT_FALSE(run.decodes.jobs.empty());
      EXPECT_EQ(run.decodes.jobs.back().live_ends, ended_before) << "launched before the live decoder ended it";
      if (utterance.value > 0) ++ended_before;
      EXPECT_EQ(run.live.ends, ended_before);
    }
  }
}

TEST(UtteranceSegmenter, AtTheEndAWindowTooLongToWaitForIsCutAtItsLastPause) {
  struct Case {
    const char* name;
    int quiet_at_end;  // silent buffers after the second utterance, before the end
    bool cut;
  };
  // Two utterances of 1.9 s and 1.3 s after half a second of quiet: about a
  // second of decoding, reckoned, with at most half a second allowed.
  const Case cases[] = {
      {"speech up to the end", 0, true},
      {"the end right after the last close", 13, true},
      {"the end long after the last close", 13 + 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segmenting run;
    run.live.quiet_buffers_to_close = 12;
    ASSERT_TRUE(run.feed(0, 12));
    ASSERT_TRUE(run.say(1, 32, 13));
    ASSERT_TRUE(run.say(2, 18, c.quiet_at_end));
    ASSERT_TRUE(run.segmenter.end());
    EXPECT_EQ(run.finals(), std::vector<std::string>{"w1 w2"});
    const auto used = run.decodes.used();
    // At the last close, or with the input.
    const int window_buffers = 12 + 32 + 13 + 18 + std::min(c.quiet_at_end, 12);
    const std::size_t window_ends = c.quiet_at_end > 0 ? at_close(window_buffers) : buffers(window_buffers);
    if (!c.cut) {
      ASSERT_EQ(used.size(), 1u);
      EXPECT_EQ(used[0].samples, run.taken(0, window_ends));
      continue;
    }
    ASSERT_EQ(used.size(), 2u) << "the decode up to the pause, then the rest";
    EXPECT_EQ(used[0].samples, run.taken(0, at_close(12 + 32 + 12)));
    EXPECT_EQ(used[1].samples, run.taken(at_close(12 + 32 + 12), window_ends))
        << "the rest begins where the first part ends, with what is left of the pause";
  }
}

TEST(UtteranceSegmenter, AtTheEndAWindowIsNotCutWhenItsWholeDecodeWouldEndNoLater) {
  struct Case {
    const char* name;
    int quiet_at_end;  // silent buffers after the last close, before the end
    bool cut;
  };
  // A short first utterance and a long second one, about 3.5 s with the
  // lead-in: its whole decode, launched at the last close, is reckoned at
  // more than half a second from there, the rest after the pause at only a
  // little less.
  const Case cases[] = {
      {"the end right after the last close", 1, true},
      {"the end a little later: the whole decode has gone on meanwhile", 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Segmenting run;
    run.live.quiet_buffers_to_close = 12;
    ASSERT_TRUE(run.feed(0, 12));
    ASSERT_TRUE(run.say(1, 4, 13));
    ASSERT_TRUE(run.say(2, 41, 12 + c.quiet_at_end));
    ASSERT_TRUE(run.segmenter.end());
    EXPECT_EQ(run.finals(), std::vector<std::string>{"w1 w2"});
    const auto used = run.decodes.used();
    ASSERT_EQ(used.size(), c.cut ? 2u : 1u);
    EXPECT_EQ(used[0].samples, run.taken(0, c.cut ? at_close(12 + 4 + 12) : at_close(12 + 4 + 13 + 41 + 12)));
  }
}

TEST(UtteranceSegmenter, AnEndedWindowIsReportedOnlyOnceItCanNoLongerBeCut) {
  Segmenting run;
  run.live.quiet_buffers_to_close = 12;
  ASSERT_TRUE(run.say(1, 20, 13));
  ASSERT_TRUE(run.say(2, kWindowBuffers, 12));  // the window ends at this close
  EXPECT_TRUE(run.finals().empty()) << "an end of the input now would still cut it";
  ASSERT_TRUE(run.feed(0, 30));
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w1 w2"}) << "decoded whole once that is sure";
  EXPECT_EQ(run.decodes.used().size(), 1u);
}

TEST(UtteranceSegmenter, FinalWordsComeInWindowOrderWhateverDecodeEndsFirst) {
  Segmenting run;
  run.decodes.hold = true;
  run.live.quiet_buffers_to_close = 12;
  ASSERT_TRUE(run.say(1, kWindowBuffers, 13));  // window 1 ends: job 1
  ASSERT_TRUE(run.say(2, kWindowBuffers, 13));  // window 2 ends: job 2
  ASSERT_TRUE(run.say(3, 1, 0));
  EXPECT_EQ(run.texts(false).back(), "l1 l2 l3") << "the live words of every window not yet final";
  run.decodes.release(2);
  ASSERT_TRUE(run.feed(3));
  EXPECT_TRUE(run.finals().empty()) << "window 2 waits for window 1";
  run.decodes.release(1);
  ASSERT_TRUE(run.feed(3));
  EXPECT_EQ(run.finals(), (std::vector<std::string>{"w1", " w2"}));
  EXPECT_EQ(run.results.back().text, " l3") << "the open window's live words are shown again";
  EXPECT_FALSE(run.results.back().is_final);
}

TEST(UtteranceSegmenter, AtTheEndADecodeNotYetStartedRunsOnTheLiveDecoder) {
  Segmenting run;
  run.decodes.hold = true;
  ASSERT_TRUE(run.say(5, 2, 0));
  ASSERT_TRUE(run.segmenter.end());
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w5"});
  ASSERT_EQ(run.decodes.used().size(), 1u);
  EXPECT_TRUE(run.decodes.used()[0].lent);
  EXPECT_EQ(run.live.wholes.size(), 1u);
  EXPECT_FALSE(run.live.in_utterance) << "its utterance was ended before it decoded whole";
}

TEST(UtteranceSegmenter, AWordlessUtteranceStaysOpenInTheLiveDecoderAndInItsWindow) {
  Segmenting run;
  ASSERT_TRUE(run.feed(0, 20));
  ASSERT_TRUE(run.say(-3, 4, 1));  // noise, or a soft start that voice activity takes for speech
  EXPECT_EQ(run.live.ends, 0) << "ending it would move the live normalisation towards the noise";
  EXPECT_TRUE(run.live.in_utterance);
  EXPECT_TRUE(run.results.empty()) << "nothing was shown";

  ASSERT_TRUE(run.feed(0, 20));
  ASSERT_TRUE(run.say(9, 2, 1));
  ASSERT_TRUE(run.segmenter.end());
  const auto used = run.decodes.used();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].samples, run.taken(0, at_close(48))) << "decoded with the words that follow";
  EXPECT_EQ(run.finals(), std::vector<std::string>{"w9"});
}

TEST(UtteranceSegmenter, ShownWordsThatTheWholeDecodeDropsGetAnEmptyFinal) {
  Segmenting run;
  run.decodes.whole.hears_nothing = true;
  ASSERT_TRUE(run.say(6, 2, 1));
  ASSERT_TRUE(run.segmenter.end());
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
    for (const std::int16_t value : c.buffers) ASSERT_TRUE(run.feed(value));
    ASSERT_TRUE(run.segmenter.end());
    EXPECT_EQ(run.finals(), c.finals);
    EXPECT_EQ(run.decodes.used().size(), c.whole_decodes);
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
    run.decodes.whole.fail_whole = true;
    ASSERT_TRUE(run.say(3, 1, 0));
    EXPECT_FALSE(run.segmenter.end()) << "the window ends with a failed whole decode";
  }
  {
    Segmenting run;
    run.decodes.hold = true;
    run.live.fail_end = true;
    ASSERT_TRUE(run.say(3, 1, 0));
    EXPECT_FALSE(run.segmenter.end()) << "the live decoder could not be lent";
  }
}

}  // namespace
}  // namespace vesk_dictation::segmenting
