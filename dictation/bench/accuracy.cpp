// bench_dictation_accuracy: how close the vesk-dictation program comes to
// what its recogniser can do, and how long it takes to finish.
//
// Each take (bench/takes.h: sentences without an inner pause and sentences
// that pause at a comma, in three voices after 0.3 to 4 s of quiet, with
// "stop" 0.3 s or 2 s after the take, their quiet within one step, in exact
// digital silence or in a noise floor; and a dictation of about 30 s per
// voice) is played through the real program by the ALSA file device, with
// "stop" sent a fixed time after "listening"; its final text is scored
// against the sentence. The same take, converted as the program converts it,
// is also decoded by the recogniser itself, called through its library with
// the program's configuration, as one utterance in one pass
// (harness/library_decode.h): that is the ceiling.
//
// Printed per take: the word error rate of the program and of the ceiling,
// and the time from "stop" to the program's last event; per set: the means,
// their ratio, the takes that lost more than half of their words where the
// ceiling kept at least half, the longest time from "stop" to the last event
// and the program's peak resident memory. Then the time from "stop" to the
// last event of each long dictation (run alone, one after the other).
// Targets on every set: ratio at most 1.05, no take lost, "stop" to
// "complete" at most 1 s.
//
// Usage: bench_dictation_accuracy [parallel runs (2)] [-v] [--program PATH]
//        [--set plain|paused|silent|noisy|long]...
// (-v prints every take's texts; --program runs another build of the
// program, for instance an older one, on the same takes; --set runs only the
// kinds of take named, all of them without it). Runs in parallel share the
// processor and its memory bandwidth: on a busy machine the program may not
// keep up with real time, and its runs then end with the watchdog's error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_run.h"
#include "bench/recogniser_input.h"
#include "bench/takes.h"
#include "bench/word_error_rate.h"
#include "harness/library_decode.h"
#include "platform_linux/sphinx_decoder.h"
#include "platform_linux/sphinx_model.h"

namespace {

using namespace vesk_dictation;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_dictation_accuracy: %s failed\n", what.c_str());
  std::exit(1);
}

struct Outcome {
  bench::Take take;
  std::string ceiling_text;
  double ceiling_wer = 0;
  bench::ProgramRun run;
  double program_wer = 0;

  bool lost_words() const { return program_wer > 0.5 && ceiling_wer <= 0.5; }
};

// Decodes each take whole through the recogniser's library (the ceiling),
// then runs the program on it; `parallel` takes at a time.
void run_takes(std::vector<Outcome>& outcomes, unsigned parallel, const linux_layer::SphinxModel& model,
               const std::string& program) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < outcomes.size();) {
        Outcome& outcome = outcomes[i];
        const auto input = bench::as_recogniser_input(outcome.take.samples);
        if (!input) fail("converting a take");
        const auto whole = harness::library_whole_decode(model, *input);
        if (!whole) fail("decoding a whole take");
        outcome.ceiling_text = *whole;
        outcome.ceiling_wer = bench::word_error_rate(outcome.take.reference, outcome.ceiling_text);
        outcome.run = bench::run_program(program, outcome.take);
        outcome.program_wer = bench::word_error_rate(outcome.take.reference, outcome.run.text);
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

std::string ratio_text(double program, double ceiling) {
  if (ceiling > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", program / ceiling);
    return text;
  }
  return program > 0 ? "inf" : "-";
}

void print_set(const std::string& set, const std::vector<Outcome>& outcomes, bool verbose) {
  double program_sum = 0, ceiling_sum = 0;
  std::size_t count = 0, problems = 0;
  std::vector<std::string> lost;
  double slowest_stop = 0;
  long peak = 0;
  std::printf("\n%s takes%*s %8s %8s %9s\n", set.c_str(), static_cast<int>(88 - set.size()), "", "program", "ceiling",
              "stop->end");
  for (const auto& outcome : outcomes) {
    if (outcome.take.set != set) continue;
    ++count;
    program_sum += outcome.program_wer;
    ceiling_sum += outcome.ceiling_wer;
    if (outcome.lost_words()) lost.push_back(outcome.take.label + ": " + outcome.take.reference);
    if (!outcome.run.problem.empty()) ++problems;
    const double stop = outcome.run.stop_to_end_seconds.value_or(0);
    slowest_stop = std::max(slowest_stop, stop);
    peak = std::max(peak, outcome.run.peak_memory_kib.value_or(0));
    std::printf("  %-40.40s %-53.53s %7.1f%% %7.1f%% %8.2fs%s\n", outcome.take.label.c_str(),
                outcome.take.reference.c_str(), 100 * outcome.program_wer, 100 * outcome.ceiling_wer, stop,
                outcome.lost_words() ? "  lost" : "");
    if (verbose || outcome.lost_words() || !outcome.run.problem.empty()) {
      std::printf("      program \"%s\"%s%s\n      ceiling \"%s\"\n", outcome.run.text.c_str(),
                  outcome.run.problem.empty() ? "" : " ended with: ", outcome.run.problem.c_str(),
                  outcome.ceiling_text.c_str());
    }
  }
  if (count == 0) return;
  const double program_mean = program_sum / static_cast<double>(count);
  const double ceiling_mean = ceiling_sum / static_cast<double>(count);
  std::printf("%s: mean word error rate program %.1f%%, ceiling %.1f%%, ratio %s (target at most 1.05)\n", set.c_str(),
              100 * program_mean, 100 * ceiling_mean, ratio_text(program_mean, ceiling_mean).c_str());
  std::printf("%s: takes that lost more than half of their words where the ceiling kept them: %zu of %zu (target 0)\n",
              set.c_str(), lost.size(), count);
  for (const auto& take : lost) std::printf("    %s\n", take.c_str());
  std::printf("%s: runs that ended with an error or without a final event: %zu\n", set.c_str(), problems);
  std::printf("%s: longest time from \"stop\" to the last event: %.2f s (target at most 1 s)\n", set.c_str(),
              slowest_stop);
  std::printf("%s: peak resident memory of the program: %.1f MiB\n", set.c_str(), static_cast<double>(peak) / 1024.0);
}

void print_latency(const std::vector<Outcome>& outcomes) {
  for (const auto& outcome : outcomes) {
    if (outcome.take.set != "long") continue;
    const double seconds = static_cast<double>(outcome.take.samples.size()) / bench::kCaptureRate;
    if (outcome.run.stop_to_end_seconds) {
      std::printf("long: %.1f s dictation (%s): \"stop\" to \"complete\" %.3f s (target at most 1 s)\n", seconds,
                  outcome.take.label.c_str(), *outcome.run.stop_to_end_seconds);
    } else {
      std::printf("long: %.1f s dictation (%s): no \"complete\" (%s)\n", seconds, outcome.take.label.c_str(),
                  outcome.run.problem.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned parallel = 2;
  bool verbose = false;
  std::string program = VESK_DICTATION_BINARY;
  std::set<std::string> sets;
  bool parallel_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      program = argv[++i];
    } else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
      sets.insert(argv[++i]);
    } else if (!parallel_given) {
      const int value = std::atoi(argv[i]);
      if (value < 1 || value > 64) fail("reading the arguments");
      parallel = static_cast<unsigned>(value);
      parallel_given = true;
    } else {
      fail("reading the arguments");
    }
  }
  const std::set<std::string> known_sets = {"plain", "paused", "silent", "noisy", "long"};
  if (sets.empty()) sets = known_sets;
  for (const auto& set : sets) {
    if (!known_sets.count(set)) fail("choosing the set \"" + set + "\" (plain, paused, silent, noisy or long)");
  }

  const auto model = linux_layer::SphinxModel::installed_default();
  if (model.access() != linux_layer::ModelAccess::Readable) fail("finding the installed speech model");
  linux_layer::silence_recognizer_logging();
  harness::TemporaryDirectory directory;
  if (directory.path().empty()) fail("making a temporary directory");

  std::vector<Outcome> short_runs, long_runs;
  std::string problem;
  auto add = [&](std::vector<Outcome>& to, std::vector<bench::Take> takes) {
    if (takes.empty()) fail("speaking the sentences (" + problem + ")");
    for (auto& take : takes) to.push_back(Outcome{std::move(take), {}, 0, {}, 0});
  };
  if (sets.count("plain")) add(short_runs, bench::plain_takes(directory, problem));
  if (sets.count("paused")) add(short_runs, bench::paused_takes(directory, problem));
  if (sets.count("silent")) add(short_runs, bench::silent_takes(directory, problem));
  if (sets.count("noisy")) add(short_runs, bench::noisy_takes(directory, problem));
  if (sets.count("long")) add(long_runs, bench::long_takes(directory, problem));

  const auto started = Clock::now();
  run_takes(short_runs, parallel, model, program);
  // Alone, so that nothing else competes with the program for the processor.
  run_takes(long_runs, 1, model, program);
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<Outcome> all = std::move(short_runs);
  all.insert(all.end(), std::make_move_iterator(long_runs.begin()), std::make_move_iterator(long_runs.end()));
  std::vector<std::string> set_order;
  for (const auto& outcome : all) {
    if (std::find(set_order.begin(), set_order.end(), outcome.take.set) == set_order.end()) {
      set_order.push_back(outcome.take.set);
    }
  }
  for (const auto& set : set_order) print_set(set, all, verbose);
  std::printf("\n");
  print_latency(all);
  std::printf("%zu takes, %u in parallel (long dictations alone), %.1f s, program %s\n", all.size(), parallel, elapsed,
              program.c_str());
  return 0;
}
