// SphinxDecoder against the recogniser library's own decodes
// (harness/library_decode.h).
//
// Its whole decode: on speech whose quiet is within one step, in exact
// digital silence or in a noise floor, and on a capture of nothing but
// zeros, the program's decoder gives exactly the words that a freshly loaded
// library decoder gives for one utterance over the same samples, whether it
// is new, decoded live before (in the forward pass alone, as the live decoder
// that helps with the last windows, or with the full search) or decoded other
// windows whole before (as the background decoder).
//
// Its live search in the forward pass alone: the words read after the end of
// an utterance are those of the library's forward pass over the same
// buffers, no later pass run on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "harness/library_decode.h"
#include "harness/synthetic_speech.h"
#include "platform_linux/sphinx_decoder.h"

namespace vesk_dictation::live {
namespace {

using namespace harness;
using linux_layer::SphinxDecoder;
using linux_layer::SphinxModel;

// Half a second of quiet, the speech, half a second of quiet; dithered from
// `seed` when there is one, exact digital silence otherwise.
std::vector<std::int16_t> in_quiet(const std::string& sentence, const TemporaryDirectory& directory,
                                   std::optional<std::uint32_t> seed) {
  const Speech speech = speak(sentence, directory.file("speech.wav"), 16000, seed);
  std::vector<std::int16_t> samples = silence(0.5, 16000, seed ? std::optional(*seed + 1) : std::nullopt);
  samples.insert(samples.end(), speech.samples.begin(), speech.samples.end());
  const auto after = silence(0.5, 16000, seed ? std::optional(*seed + 2) : std::nullopt);
  samples.insert(samples.end(), after.begin(), after.end());
  return samples;
}

// Samples per buffer of live decoding: about what the program's converter hands over.
constexpr std::size_t kLiveBuffer = 683;

bool decode_live(SphinxDecoder& decoder, const std::vector<std::int16_t>& samples) {
  if (!decoder.start_utterance()) return false;
  for (std::size_t at = 0; at < samples.size(); at += kLiveBuffer) {
    const auto buffer = std::span(samples).subspan(at, std::min(kLiveBuffer, samples.size() - at));
    if (!decoder.process(buffer)) return false;
  }
  return decoder.end_utterance();
}

struct Fixture {
  const char* name;
  std::vector<std::int16_t> samples;
  bool speech;
};

// Speech in quiet within one step, in exact digital silence and in a noise
// floor, and a capture of nothing but zeros.
enum class Capture { QuietWithinOneStep, ExactDigitalSilence, NoiseFloor, Zeros };
constexpr Capture kEveryCapture[] = {Capture::QuietWithinOneStep, Capture::ExactDigitalSilence,
                                     Capture::NoiseFloor, Capture::Zeros};

Fixture captured(Capture capture, const TemporaryDirectory& directory) {
  switch (capture) {
    case Capture::QuietWithinOneStep:
      return {"quiet within one step", in_quiet("one two three", directory, 7), true};
    case Capture::ExactDigitalSilence:
      return {"exact digital silence", in_quiet("hello world. one two three four five.", directory, std::nullopt),
              true};
    case Capture::NoiseFloor:
      return {"a noise floor", with_noise_floor(in_quiet("please send the report", directory, std::nullopt), 30, 5),
              true};
    case Capture::Zeros:
      return {"nothing but zeros", std::vector<std::int16_t>(32000, 0), false};
  }
  return {};
}

class SphinxDecoderTest : public testing::Test {
 protected:
  void SetUp() override { linux_layer::silence_recognizer_logging(); }

  const SphinxModel model = SphinxModel::installed_default();
  TemporaryDirectory directory;
};

// One case per capture, so that the test program's shards share them out.
class SphinxWholeDecodeTest : public SphinxDecoderTest, public testing::WithParamInterface<Capture> {};

TEST_P(SphinxWholeDecodeTest, GivesTheWordsOfTheLibrarysOwnWholeDecode) {
  const auto other = in_quiet("the weather is nice today", directory, 9);

  // How the program's decoder searches live, and what it did before the decode.
  struct History {
    const char* name;
    linux_layer::LiveSearch live;
    std::function<bool(SphinxDecoder&)> before;
  };
  using linux_layer::LiveSearch;
  const auto nothing = [](SphinxDecoder&) { return true; };
  const auto live_decoding = [&](SphinxDecoder& decoder) { return decode_live(decoder, other); };
  const History histories[] = {
      {"a new decoder", LiveSearch::Full, nothing},
      {"a new decoder with a forward-only live search", LiveSearch::ForwardOnly, nothing},
      {"after live decoding", LiveSearch::Full, live_decoding},
      {"after live decoding in the forward pass alone", LiveSearch::ForwardOnly, live_decoding},
      {"after a whole decode", LiveSearch::Full, [&](SphinxDecoder& decoder) { return decoder.decode_whole(other).has_value(); }},
  };

  const Fixture fixture = captured(GetParam(), directory);
  SCOPED_TRACE(fixture.name);
  ASSERT_GT(fixture.samples.size(), 16000u);
  const auto expected = library_whole_decode(model, fixture.samples);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->empty(), !fixture.speech) << *expected;
  for (const auto& history : histories) {
    SCOPED_TRACE(history.name);
    auto decoder = SphinxDecoder::load(model, history.live);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(history.before(*decoder));
    EXPECT_EQ(decoder->decode_whole(fixture.samples), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCapture, SphinxWholeDecodeTest, testing::ValuesIn(kEveryCapture),
                         [](const testing::TestParamInfo<Capture>& info) {
                           switch (info.param) {
                             case Capture::QuietWithinOneStep: return "QuietWithinOneStep";
                             case Capture::ExactDigitalSilence: return "ExactDigitalSilence";
                             case Capture::NoiseFloor: return "NoiseFloor";
                             case Capture::Zeros: return "Zeros";
                           }
                           return "Unknown";
                         });

TEST_F(SphinxDecoderTest, TheLiveWordsAfterTheEndOfAnUtteranceAreThoseOfTheForwardPass) {
  std::vector<Fixture> cases;
  for (const Capture capture : kEveryCapture) cases.push_back(captured(capture, directory));
  cases.push_back({"a long utterance",
                   in_quiet("hello world please call me tomorrow morning. the weather is nice today. "
                            "please send the report to my office. i will meet you at the station at noon.",
                            directory, 11),
                   true});
  for (const auto& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    const auto expected = library_forward_pass_decode(model, fixture.samples, kLiveBuffer);
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->empty(), !fixture.speech) << *expected;
    auto decoder = SphinxDecoder::load(model, linux_layer::LiveSearch::ForwardOnly);
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decode_live(*decoder, fixture.samples));
    EXPECT_EQ(decoder->hypothesis(), *expected);
  }
}

}  // namespace
}  // namespace vesk_dictation::live
