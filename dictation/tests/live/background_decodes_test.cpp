// BackgroundDecodes over a scripted decoder whose decodes can be held: jobs
// run on the worker in launch order, a waiter decodes jobs that have not
// started on the decoder it lends, forgotten jobs are never decoded, failures
// give no words, and dropping the object never waits for a decode.
#include "platform_linux/background_decodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk_dictation::linux_layer {
namespace {

using namespace std::chrono_literals;

// Hears "n<count>" in `count` samples; fails on an empty job. Decodes wait
// while the gate is closed.
struct GatedDecoder final : segmenting::UtteranceDecoder {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int started = 0;
    std::vector<std::size_t> decoded;  // sizes, in the order decoded
    void set(bool value) {
      std::lock_guard lock(mutex);
      open = value;
      changed.notify_all();
    }
    bool wait_started(int count) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, 10s, [&] { return started >= count; });
    }
  };
  explicit GatedDecoder(std::shared_ptr<Gate> gate) : gate(std::move(gate)) {}

  bool start_utterance() override { return true; }
  bool process(std::span<const std::int16_t>) override { return true; }
  bool in_speech() override { return false; }
  std::string hypothesis() override { return {}; }
  bool end_utterance() override { return true; }
  std::optional<std::string> decode_whole(std::span<const std::int16_t> samples) override {
    std::unique_lock lock(gate->mutex);
    ++gate->started;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->open; });
    gate->decoded.push_back(samples.size());
    gate->changed.notify_all();
    if (samples.empty()) return std::nullopt;
    return "n" + std::to_string(samples.size());
  }

  std::shared_ptr<Gate> gate;
};

struct Decoding {
  std::shared_ptr<GatedDecoder::Gate> worker_gate = std::make_shared<GatedDecoder::Gate>();
  std::shared_ptr<GatedDecoder::Gate> lent_gate = std::make_shared<GatedDecoder::Gate>();
  GatedDecoder lent{lent_gate};
  int lent_count = 0;
  segmenting::WindowDecodes::Lender lend = [this] {
    ++lent_count;
    return &lent;
  };
  std::unique_ptr<BackgroundDecodes> decodes =
      std::make_unique<BackgroundDecodes>(std::make_unique<GatedDecoder>(worker_gate));

  // Waits (without waiting for the job itself, which would take it over if
  // it had not started) until the worker has decoded it.
  bool worker_finished(segmenting::WindowDecodes::Job job) {
    for (int i = 0; i < 1000; ++i) {
      if (decodes->finished(job)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST(BackgroundDecodes, JobsAreDecodedOnTheWorkerInLaunchOrder) {
  Decoding run;
  const auto first = run.decodes->launch(std::vector<std::int16_t>(3));
  const auto second = run.decodes->launch(std::vector<std::int16_t>(5));
  ASSERT_TRUE(run.worker_finished(second));
  EXPECT_TRUE(run.decodes->finished(first));
  EXPECT_EQ(run.decodes->wait(second, run.lend), "n5");
  EXPECT_EQ(run.decodes->wait(first, run.lend), "n3");
  EXPECT_EQ(run.worker_gate->decoded, (std::vector<std::size_t>{3, 5}));
  EXPECT_EQ(run.lent_count, 0) << "nothing had to be decoded by the waiter";
}

TEST(BackgroundDecodes, AWaiterDecodesAJobThatHasNotStartedOnTheDecoderItLends) {
  Decoding run;
  run.worker_gate->set(false);
  const auto busy = run.decodes->launch(std::vector<std::int16_t>(7));
  ASSERT_TRUE(run.worker_gate->wait_started(1));
  const auto queued = run.decodes->launch(std::vector<std::int16_t>(2));
  EXPECT_FALSE(run.decodes->finished(queued));
  EXPECT_EQ(run.decodes->wait(queued, run.lend), "n2") << "not held up by the worker's decode";
  EXPECT_EQ(run.lent_count, 1);
  EXPECT_EQ(run.lent_gate->decoded, std::vector<std::size_t>{2});

  run.worker_gate->set(true);
  EXPECT_EQ(run.decodes->wait(busy, run.lend), "n7") << "a running job is waited for";
  EXPECT_EQ(run.worker_gate->decoded, std::vector<std::size_t>{7}) << "the queued job was not decoded twice";
}

TEST(BackgroundDecodes, WhileTheWorkerDecodesTheJobWaitedForTheWaiterDecodesTheNewestQueued) {
  Decoding run;
  run.worker_gate->set(false);
  const auto busy = run.decodes->launch(std::vector<std::int16_t>(7));
  ASSERT_TRUE(run.worker_gate->wait_started(1));
  const auto older = run.decodes->launch(std::vector<std::int16_t>(2));
  const auto newer = run.decodes->launch(std::vector<std::int16_t>(3));
  std::thread opener([&] {
    // The worker's decode ends once the waiter has decoded both queued jobs.
    std::unique_lock lock(run.lent_gate->mutex);
    run.lent_gate->changed.wait_for(lock, 10s, [&] { return run.lent_gate->decoded.size() == 2; });
    lock.unlock();
    run.worker_gate->set(true);
  });
  EXPECT_EQ(run.decodes->wait(busy, run.lend), "n7");
  opener.join();
  EXPECT_EQ(run.lent_gate->decoded, (std::vector<std::size_t>{3, 2})) << "newest first";
  EXPECT_TRUE(run.decodes->finished(older));
  EXPECT_EQ(run.decodes->wait(newer, run.lend), "n3");
  EXPECT_EQ(run.decodes->wait(older, run.lend), "n2");
  EXPECT_EQ(run.worker_gate->decoded, std::vector<std::size_t>{7});
}

TEST(BackgroundDecodes, ForgottenJobsAreNotDecodedAndFailuresGiveNoWords) {
  Decoding run;
  run.worker_gate->set(false);
  const auto busy = run.decodes->launch(std::vector<std::int16_t>(4));
  ASSERT_TRUE(run.worker_gate->wait_started(1));
  const auto forgotten = run.decodes->launch(std::vector<std::int16_t>(6));
  const auto failing = run.decodes->launch({});
  run.decodes->forget(forgotten);
  run.decodes->forget(busy);
  EXPECT_EQ(run.decodes->wait(failing, run.lend), std::nullopt) << "decoded by the waiter, and it failed";
  EXPECT_EQ(run.decodes->wait(forgotten, run.lend), std::nullopt) << "a forgotten job has no words to give";
  EXPECT_EQ(run.lent_gate->decoded, std::vector<std::size_t>{0});
  run.worker_gate->set(true);
  const auto later = run.decodes->launch(std::vector<std::int16_t>(1));
  ASSERT_TRUE(run.worker_finished(later));
  EXPECT_EQ(run.decodes->wait(later, run.lend), "n1");
  EXPECT_EQ(run.worker_gate->decoded, (std::vector<std::size_t>{4, 1}));
}

TEST(BackgroundDecodes, DroppingTheDecodesNeverWaitsForADecode) {
  Decoding run;
  run.worker_gate->set(false);
  run.decodes->launch(std::vector<std::int16_t>(8));
  run.decodes->launch(std::vector<std::int16_t>(9));
  ASSERT_TRUE(run.worker_gate->wait_started(1));
  run.decodes.reset();  // returns while the worker's decode is held
  run.worker_gate->set(true);
  // The worker finishes its decode and stops without taking the queued job.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(run.worker_gate->mutex);
      if (!run.worker_gate->decoded.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(run.worker_gate->mutex);
  EXPECT_EQ(run.worker_gate->decoded, std::vector<std::size_t>{8});
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
