// private to src/durable
// FileTurn: a request's turn at its database file. Two programs may serve
// one root; each request holds the file lock (base/file_lock.h: a byte SQLite
// never locks, on a descriptor of its own) of its database file from before
// its first read until its connection is closed, so requests on one file
// take turns whole, and none ever waits for another that waits for it.
// SQLite's connections to the file, opened and closed meanwhile, neither
// block nor release it.
//
// The descriptor that holds the turn is closed only after SQLite's
// connection to the file: closing any descriptor of a file drops the
// process-owned fcntl locks the process holds on it, SQLite's included.
#pragma once

#include <string>

#include "durable/lock_wait.h"

namespace vesk_crypto::durable {

class FileTurn {
 public:
  FileTurn() = default;
  // Takes over `fd`, whose file lock this request holds.
  explicit FileTurn(int fd) : fd_(fd) {}
  FileTurn(FileTurn&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileTurn& operator=(FileTurn&& other) noexcept;
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;
  ~FileTurn();

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class TurnWait {
  Taken,    // the turn is held, and the name still names the locked file
  Missing,  // no regular file is at the name (or it kept being replaced)
  Busy,     // another request held the file for the whole lock-wait budget
  Failed,   // the file could not be opened or locked
};

// Opens the regular file at `name` (following a link or not) and waits for
// its turn from `lock_wait`'s budget. A file that was removed or replaced
// while this request waited (its maker gave it up) is looked up again.
TurnWait wait_for_turn(const std::string& name, bool follow_links, LockWait& lock_wait, FileTurn& turn);

}  // namespace vesk_crypto::durable
