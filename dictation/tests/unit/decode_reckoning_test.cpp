// DecodeReckoning: the reckoned time of a decode, and when decodes end on the
// background decoder (in launch order, each from its launch or the end of
// the one before, forgotten ones skipped) and, from the end of the input, on
// the live decoder when it ends them sooner.
#include "segmenting/decode_reckoning.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vesk_dictation::segmenting {
namespace {

TEST(DecodeReckoning, ADecodeTakesAQuarterOfItsAudioAndLittleForItsLeadIn) {
  struct Case {
    std::size_t samples;
    std::size_t lead_in;
    std::uint64_t takes;
  };
  const Case cases[] = {
      {16000, 0, 4000},   {16000, 16000, 1000}, {32000, 16000, 5000},
      {8000, 16000, 500},  // a lead-in longer than the audio is all of it
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeReckoning::takes(c.samples, c.lead_in), c.takes) << c.samples << " samples, " << c.lead_in;
  }
}

TEST(DecodeReckoning, DecodesEndOnTheBackgroundDecoderInTurnAndOnTheLiveOneAfterTheInput) {
  enum class Op { Advance, Launch, Forget, EndInput };
  struct Step {
    Op op;
    std::uint64_t value = 0;  // the position, or the job
    std::uint64_t takes = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<DecodeReckoning::Job, std::uint64_t>> ends;
    std::uint64_t takes_if_launched;
    std::uint64_t end_if_launched;
  };
  const Case cases[] = {
      {"a decode starts at its launch", {{Op::Advance, 1000}, {Op::Launch, 1, 400}}, {{1, 1400}}, 100, 1500},
      {"decodes wait for the one before",
       {{Op::Launch, 1, 400}, {Op::Launch, 2, 300}, {Op::Advance, 200}, {Op::Launch, 3, 100}},
       {{1, 400}, {2, 700}, {3, 800}},
       50,
       850},
      {"the background decoder idles until a launch",
       {{Op::Launch, 1, 400}, {Op::Advance, 1000}, {Op::Launch, 2, 300}},
       {{1, 400}, {2, 1300}},
       10,
       1310},
      {"a decode forgotten before it starts never runs",
       {{Op::Launch, 1, 400}, {Op::Launch, 2, 300}, {Op::Launch, 3, 100}, {Op::Forget, 2}},
       {{1, 400}, {3, 500}, {2, 0}},
       0,
       500},
      {"a decode forgotten once started leaves the others where they are",
       {{Op::Launch, 1, 400}, {Op::Launch, 2, 300}, {Op::Advance, 500}, {Op::Forget, 2}, {Op::Launch, 3, 100}},
       {{3, 800}},
       0,
       800},
      {"from the end of the input the live decoder takes what it ends sooner",
       {{Op::Advance, 1000},
        {Op::Launch, 1, 800},
        {Op::EndInput},
        {Op::Launch, 2, 300},
        {Op::Launch, 3, 300},
        {Op::Launch, 4, 600}},
       {{1, 1800}, {2, 1300}, {3, 1600}, {4, 2200}},
       100,
       1900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeReckoning reckoning;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Op::Advance:
          reckoning.advance(step.value);
          break;
        case Op::Launch:
          reckoning.launch(step.value, step.takes);
          break;
        case Op::Forget:
          reckoning.forget(step.value);
          break;
        case Op::EndInput:
          reckoning.end_input();
          break;
      }
    }
    for (const auto& [job, end] : c.ends) {
      const std::uint64_t expected = end == 0 ? reckoning.position() : end;
      EXPECT_EQ(reckoning.end_of(job), expected) << "job " << job;
    }
    EXPECT_EQ(reckoning.end_if_launched(c.takes_if_launched), c.end_if_launched);
  }
}

}  // namespace
}  // namespace vesk_dictation::segmenting
