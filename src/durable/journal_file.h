// private to src/durable
// The OS calls of the journal guard (journal_guard.h) on a rollback journal
// or a write-ahead log (both called journals here), one small function each
// (their syncs are base/file_sync.h's). Interrupted calls are retried;
// nothing here decides what a failure means to SQLite.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_crypto::durable {

enum class JournalOpen {
  Opened,   // `fd` holds the journal: a regular file private to this user
  Refused,  // something else is at the name: a link, a special file, a file
            // of another user, one that others can write or with more names
  Failed,   // the name could not be opened (missing, no room, no descriptor)
};

struct OpenedJournal {
  JournalOpen outcome = JournalOpen::Failed;
  int fd = -1;
  bool created = false;  // this open made the file
};

// Opens the journal at `path` without following a link and without blocking
// on a special file, for reading and writing or for reading only; with
// `create` a missing file is made, mode exactly 0600. The descriptor is
// checked with is_private_file (file_system.h) before it is handed out, and
// is then switched back to blocking I/O.
OpenedJournal open_journal(const char* path, bool writable, bool create);

// Reads up to `size` bytes at `offset`: the count, less than `size` only at
// the end of the file, or -1 on failure.
long read_journal(int fd, void* data, std::size_t size, std::int64_t offset);

enum class JournalWrite { Written, DiskFull, Failed };
// Writes all of `size` bytes at `offset`.
JournalWrite write_journal(int fd, const void* data, std::size_t size, std::int64_t offset);

bool truncate_journal(int fd, std::int64_t size);

// The file's size in bytes; -1 on failure.
std::int64_t journal_size(int fd);

}  // namespace vesk_crypto::durable
