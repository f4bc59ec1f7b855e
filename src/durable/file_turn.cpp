/*
 * wait_for_turn opens the file and waits for its lock. It then checks, with names_open_file, that
 * the name still matches the locked descriptor. If not, the candidate is dropped and the name
 * looked up again, at most kLookups times. FileTurn owns the descriptor and closes it on
 * destruction or overwrite.
 */
#include "durable/file_turn.h"

#include "base/new_files.h"
#include "durable/file_system.h"

namespace vesk_crypto::durable {

namespace {

// How often a name found replaced after the wait is looked up again.
constexpr int kLookups = 4;

}  // namespace

// The self-check keeps a self-move from closing the descriptor it is about to keep.
FileTurn& FileTurn::operator=(FileTurn&& other) noexcept {
  if (this != &other) {
    close_descriptor(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileTurn::~FileTurn() { close_descriptor(fd_); }

TurnWait wait_for_turn(const std::string& name, bool follow_links, LockWait& lock_wait, FileTurn& turn) {
  for (int lookup = 0; lookup < kLookups; ++lookup) {
    FileTurn candidate(open_regular_file(name, follow_links));
    if (!candidate.held()) return TurnWait::Missing;
    switch (lock_wait.lock_file(candidate.fd())) {
      case FileLock::Held:
        break;
      case FileLock::Busy:
        return TurnWait::Busy;
      case FileLock::Failed:
        return TurnWait::Failed;
    }
    // On a mismatch the candidate is destroyed at the end of this pass, closing its descriptor and
    // its lock before the next lookup.
    if (names_open_file(name, candidate.fd(), follow_links)) {
      turn = std::move(candidate);
      return TurnWait::Taken;
    }
  }
  return TurnWait::Missing;
}

}  // namespace vesk_crypto::durable
