// BackgroundDecodes: the job table, the worker thread and waiting.
#include "platform_linux/background_decodes.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vesk_dictation::linux_layer {

// Owned jointly by this object and the detached worker through shared pointers. The mutex guards
// every field except decoder, which only the worker touches once it has started.
struct BackgroundDecodes::Shared {
  // A job goes Queued, then Running, then Done. Erasing its entry at any stage means the job is
  // forgotten.
  enum class State { Queued, Running, Done };
  struct Entry {
    State state = State::Queued;
    std::vector<std::int16_t> samples;
    std::optional<std::string> words;  // none when the decode failed
  };

  std::unique_ptr<segmenting::UtteranceDecoder> decoder;  // the worker's
  std::mutex mutex;
  std::condition_variable changed;
  // A job with no entry is unknown, collected or forgotten, and finished() reports it as done.
  std::map<Job, Entry> entries;  // forgotten jobs are erased
  // The worker takes jobs from the front (oldest) and a helping wait() takes them from the back
  // (newest).
  std::deque<Job> queue;
  // Numbering starts at 1 so that wait() can use 0 to mean there is nothing to decode here.
  Job next = 1;
  bool stopped = false;

  // Worker thread: decodes queued jobs in order until stopped.
  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      // The predicate guards against spurious wakeups. Checking stopped first ends the loop even
      // while jobs are still queued.
      changed.wait(lock, [&] { return stopped || !queue.empty(); });
      if (stopped) return;
      const Job job = queue.front();
      queue.pop_front();
      auto found = entries.find(job);
      if (found == entries.end()) continue;
      found->second.state = State::Running;
      // The samples are moved out under the lock so the decode can run unlocked, and launch,
      // finished, forget and wait are not blocked meanwhile.
      const std::vector<std::int16_t> samples = std::move(found->second.samples);
      lock.unlock();
      auto words = decoder->decode_whole(samples);
      lock.lock();
      finish(job, std::move(words));
    }
  }

  void finish(Job job, std::optional<std::string> words) {
    auto found = entries.find(job);
    if (found == entries.end()) return;  // forgotten while it ran
    found->second.state = State::Done;
    found->second.words = std::move(words);
    changed.notify_all();
  }
};

// The constructor stores the decoder before the worker starts, so the worker always finds it. The
// lambda holds its own copy of the shared pointer, which keeps the shared state alive after this
// object is gone.
BackgroundDecodes::BackgroundDecodes(std::unique_ptr<segmenting::UtteranceDecoder> decoder) : shared_(std::make_shared<Shared>()) {
  shared_->decoder = std::move(decoder);
  std::thread([shared = shared_] { shared->work(); }).detach();
}

// The destructor never joins the worker. A decode in progress runs to the end, finish() finds no
// entry, and the next wait sees stopped and returns.
BackgroundDecodes::~BackgroundDecodes() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopped = true;
  shared_->queue.clear();
  shared_->entries.clear();
  shared_->changed.notify_all();
}

// Numbers rise by one on each launch: the first job is 1, the next is 2.
segmenting::WindowDecodes::Job BackgroundDecodes::launch(std::vector<std::int16_t> samples) {
  std::lock_guard lock(shared_->mutex);
  const Job job = shared_->next++;
  shared_->entries[job].samples = std::move(samples);
  shared_->queue.push_back(job);
  shared_->changed.notify_all();
  return job;
}

bool BackgroundDecodes::finished(Job job) {
  std::lock_guard lock(shared_->mutex);
  const auto found = shared_->entries.find(job);
  return found == shared_->entries.end() || found->second.state == Shared::State::Done;
}

std::optional<std::string> BackgroundDecodes::wait(Job job, const Lender& lend) {
  std::unique_lock lock(shared_->mutex);
  for (;;) {
    auto found = shared_->entries.find(job);
    if (found == shared_->entries.end()) return std::nullopt;  // forgotten: no words to give
    Shared::Entry& entry = found->second;
    if (entry.state == Shared::State::Done) {
      // The words are moved out and the entry erased, so a job's words can be collected only once.
      // A second wait on the same job returns nullopt.
      auto words = std::move(entry.words);
      shared_->entries.erase(found);
      return words;
    }
    // Not started: decode it here rather than wait behind the worker. While
    // the worker decodes it, decode the newest job still queued (the worker
    // takes the oldest), so that the two decoders share what is left.
    const Job here = entry.state == Shared::State::Queued ? job
                     : shared_->queue.empty()            ? 0
                                                         : shared_->queue.back();
    // Here 0 means the awaited job is running on the worker and nothing is queued. Example: job 3
    // running and queue [4, 5] gives here = 5; an empty queue gives 0, and the caller sleeps until
    // finish() notifies.
    if (here == 0) {
      shared_->changed.wait(lock);
      continue;
    }
    // at() finds the entry because launch adds entry and queue slot together, and forget and the
    // destructor remove them together.
    Shared::Entry& taken = shared_->entries.at(here);
    taken.state = Shared::State::Running;
    // Removing the job from the queue stops the worker from decoding it as well.
    std::erase(shared_->queue, here);
    const std::vector<std::int16_t> samples = std::move(taken.samples);
    lock.unlock();
    segmenting::UtteranceDecoder* decoder = lend();
    auto words = decoder != nullptr ? decoder->decode_whole(samples) : std::nullopt;
    lock.lock();
    // With no decoder lent, the taken job, which may not be the awaited one, is dropped.
    if (decoder == nullptr) {
      shared_->entries.erase(here);
      return std::nullopt;
    }
    // The loop then runs again: if the helped job was the awaited one, the next pass returns its
    // words.
    shared_->finish(here, std::move(words));
  }
}

void BackgroundDecodes::forget(Job job) {
  std::lock_guard lock(shared_->mutex);
  // The job is removed from the queue only when it still had an entry.
  if (shared_->entries.erase(job) > 0) std::erase(shared_->queue, job);
}

}  // namespace vesk_dictation::linux_layer
