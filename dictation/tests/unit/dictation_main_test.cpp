// Main: the one line of standard input decides between stopping
// and ending the process at once.
#include "core/dictation_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/controller_harness.h"

namespace vesk_dictation {
namespace {

using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::FakeStandardInput;
using ::testing::ElementsAre;

// Builds a line read in full, with both flags false; the last test sets the first flag for input
// that ended before any line and the last flag for a line that was cut short.
platform::InputLine line(std::string text) { return platform::InputLine{false, std::move(text), false}; }

TEST(DictationMain, StartsTheDictationAndReadsOneLine) {
  ControllerHarness h;
  FakeStandardInput input;
  // launch() reads its one line at once, as the read count shows, but it only posts start() to the
  // main queue, so no event exists yet.
  Main::launch(h.platform(), input);
  EXPECT_EQ(input.reads, 1);
  EXPECT_TRUE(h.output->lines.empty()) << "start() runs as a task of the main queue";
  // Running the ready tasks runs the posted start(), which emits the first event.
  h.queue->run_ready();
  EXPECT_THAT(h.types(), ElementsAre("preparing"));
}

TEST(DictationMain, StopLineStops) {
  ControllerHarness h;
  FakeStandardInput input;
  auto dictation = Main::launch(h.platform(), input);
  h.queue->run_ready();
  // Completing the analyzer's preparation and running the queue moves the dictation past
  // preparing, so the stop line meets a listening dictation.
  h.engines->analyzer->complete_prepare();
  h.queue->run_ready();
  input.arrive(line("stop"));
  // The arriving line is handled through the main queue too, so it must run before stopping() can
  // be checked.
  h.queue->run_ready();
  EXPECT_TRUE(dictation->stopping());
  EXPECT_EQ(h.types_without_levels().back(), "finishing");
}

TEST(DictationMain, AnyOtherLineOrTheEndOfInputExitsAtOnceWithoutAFinalEvent) {
  // The match is exact: case, leading or trailing spaces, an empty line, the end of input and a
  // cut-short "stop" all fail it.
  const platform::InputLine lines[] = {line(""), line("Stop"), line(" stop"), line("stop "),
                                       platform::InputLine{true, "", false}, platform::InputLine{false, "stop", true}};
  for (bool listening : {false, true}) {
    for (const auto& input_line : lines) {
      SCOPED_TRACE(::testing::Message() << (listening ? "listening, " : "preparing, ") << '"' << input_line.text << '"');
      ControllerHarness h;
      FakeStandardInput input;
      Main::launch(h.platform(), input);
      h.queue->run_ready();
      if (listening) {
        h.engines->analyzer->complete_prepare();
        h.queue->run_ready();
      }
      // Counting the events and clearing the log here leaves only what the arriving line causes.
      const auto events_before = h.output->lines.size();
      h.log->clear();
      input.arrive(input_line);
      // Advancing ten seconds lets any timers fire, which shows that nothing but the exit follows.
      h.queue->advance(10s);
      EXPECT_EQ(h.process->exits, 1);
      EXPECT_EQ(h.output->lines.size(), events_before) << "no further event";
      EXPECT_THAT(*h.log, ElementsAre("exit")) << "no tap removal, no engine cancellation";
    }
  }
}

}  // namespace
}  // namespace vesk_dictation
