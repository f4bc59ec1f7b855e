#include "durable/journal_guard.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/file_sync.h"
#include "base/new_files.h"
#include "durable/file_system.h"
#include "durable/journal_file.h"

namespace vesk_crypto::durable {

namespace {

// The refusal mark. SQLite reports a journal or log that failed to open as
// SQLITE_CANTOPEN, the same code as a journal it could not make (a full
// disk, a directory it may not write): the code alone cannot tell a planted
// file apart. SQLite calls the file layer on the thread that runs the
// statement, so the guard marks that thread, and the code that turns a
// failed statement into an error (sqlite_statement.cpp) reads the mark.
thread_local bool t_refused = false;

constexpr std::string_view kJournalSuffix = "-journal";
constexpr std::string_view kLogSuffix = "-wal";

// What SQLite's own unix layer reports for a file of an ordinary file system.
constexpr int kSectorSize = 4096;
constexpr int kCharacteristics = SQLITE_IOCAP_POWERSAFE_OVERWRITE;

sqlite3_vfs* g_lower = nullptr;
sqlite3_vfs g_guard;

// A journal or log the guard opened: SQLite's part, then the checked
// descriptor.
struct JournalHandle {
  sqlite3_file base;
  int fd;
  const char* path;     // SQLite keeps the name until the file is closed
  bool directory_unsynced;  // made by this open, its directory not yet synchronised
};

JournalHandle& handle_of(sqlite3_file* file) { return *reinterpret_cast<JournalHandle*>(file); }

int journal_close(sqlite3_file* file) {
  close_descriptor(handle_of(file).fd);
  handle_of(file).fd = -1;
  file->pMethods = nullptr;
  return SQLITE_OK;
}

// A read past the end fills the rest with zeros and says so, as SQLite
// expects of every file layer.
int journal_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  if (amount < 0 || offset < 0) return SQLITE_IOERR_READ;
  const long got = read_journal(handle_of(file).fd, data, static_cast<std::size_t>(amount), offset);
  if (got < 0) return SQLITE_IOERR_READ;
  if (got == amount) return SQLITE_OK;
  std::memset(static_cast<unsigned char*>(data) + got, 0, static_cast<std::size_t>(amount - got));
  return SQLITE_IOERR_SHORT_READ;
}

int journal_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (amount < 0 || offset < 0) return SQLITE_IOERR_WRITE;
  switch (write_journal(handle_of(file).fd, data, static_cast<std::size_t>(amount), offset)) {
    case JournalWrite::Written:
      return SQLITE_OK;
    case JournalWrite::DiskFull:
      return SQLITE_FULL;
    case JournalWrite::Failed:
      break;
  }
  return SQLITE_IOERR_WRITE;
}

int journal_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (size < 0 || !truncate_journal(handle_of(file).fd, size)) return SQLITE_IOERR_TRUNCATE;
  return SQLITE_OK;
}

// Every sync is a full one. A journal made by this open also has its name
// made lasting, once, at its first sync, as SQLite's own layer does; and as
// there, best effort: some file systems cannot synchronise a directory.
int journal_sync(sqlite3_file* file, int) {
  JournalHandle& handle = handle_of(file);
  if (!full_sync(handle.fd)) return SQLITE_IOERR_FSYNC;
  if (handle.directory_unsynced) {
    (void)sync_directory(directory_of(handle.path));
    handle.directory_unsynced = false;
  }
  return SQLITE_OK;
}

int journal_file_size(sqlite3_file* file, sqlite3_int64* size) {
  const std::int64_t bytes = journal_size(handle_of(file).fd);
  if (bytes < 0) return SQLITE_IOERR_FSTAT;
  *size = bytes;
  return SQLITE_OK;
}

// SQLite locks the database file, never its journal or log.
int journal_lock(sqlite3_file*, int) { return SQLITE_OK; }
int journal_check_reserved(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int journal_file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int journal_sector_size(sqlite3_file*) { return kSectorSize; }
int journal_characteristics(sqlite3_file*) { return kCharacteristics; }

// Version 1: no shared memory and no memory mapping, which a journal or a
// log never uses (a log's index is mapped through the database file).
const sqlite3_io_methods kJournalMethods = {
    1,
    journal_close,
    journal_read,
    journal_write,
    journal_truncate,
    journal_sync,
    journal_file_size,
    journal_lock,
    journal_lock,
    journal_check_reserved,
    journal_file_control,
    journal_sector_size,
    journal_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int open_guarded_journal(const char* name, sqlite3_file* file, int flags, int* out_flags) {
  file->pMethods = nullptr;
  if (name == nullptr) return SQLITE_CANTOPEN;
  const OpenedJournal opened =
      open_journal(name, (flags & SQLITE_OPEN_READWRITE) != 0, (flags & SQLITE_OPEN_CREATE) != 0);
  switch (opened.outcome) {
    case JournalOpen::Refused:
      t_refused = true;
      return SQLITE_CANTOPEN;
    case JournalOpen::Failed:
      return SQLITE_CANTOPEN;
    case JournalOpen::Opened:
      break;
  }
  t_refused = false;
  JournalHandle& handle = handle_of(file);
  handle.fd = opened.fd;
  handle.path = name;
  handle.directory_unsynced = opened.created;
  file->pMethods = &kJournalMethods;
  if (out_flags != nullptr) *out_flags = flags;
  return SQLITE_OK;
}

// The database file's methods: the lower layer's own, as version 1, so
// that SQLite neither maps the file nor opens shared memory beside it. The
// lower layer hands the files of one kind one table of methods; each table
// it uses gets one copy, made at its first open and kept for the process.
struct PlainMethods {
  const sqlite3_io_methods* lower = nullptr;
  sqlite3_io_methods plain{};
};
std::mutex g_plain_mutex;
std::array<PlainMethods, 8> g_plain;

// Null when more tables than expected turn up.
const sqlite3_io_methods* plain_methods(const sqlite3_io_methods* lower) {
  if (lower->iVersion < 2) return lower;
  const std::lock_guard lock(g_plain_mutex);
  for (PlainMethods& entry : g_plain) {
    if (entry.lower == lower) return &entry.plain;
    if (entry.lower != nullptr) continue;
    entry.lower = lower;
    entry.plain = *lower;
    entry.plain.iVersion = 1;
    entry.plain.xShmMap = nullptr;
    entry.plain.xShmLock = nullptr;
    entry.plain.xShmBarrier = nullptr;
    entry.plain.xShmUnmap = nullptr;
    entry.plain.xFetch = nullptr;
    entry.plain.xUnfetch = nullptr;
    return &entry.plain;
  }
  return nullptr;
}

int open_database(sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  const int rc = g_lower->xOpen(g_lower, name, file, flags, out_flags);
  if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
  const sqlite3_io_methods* plain = plain_methods(file->pMethods);
  if (plain == nullptr) {
    (void)file->pMethods->xClose(file);
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  file->pMethods = plain;
  return SQLITE_OK;
}

// Other files are the lower layer's own: it fills the same block, which is
// large enough for either.
int guard_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0) {
    return open_guarded_journal(name, file, flags, out_flags);
  }
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) return open_database(name, file, flags, out_flags);
  return g_lower->xOpen(g_lower, name, file, flags, out_flags);
}

// Whether SQLite names a log: "<database>-wal".
bool names_log(std::string_view name) { return name.ends_with(kLogSuffix); }

// Whether SQLite names a main journal or a log.
bool names_guarded_file(std::string_view name) { return name.ends_with(kJournalSuffix) || names_log(name); }

// Beside a database file without a page, SQLite removes whatever is at the
// journal's or the log's name without opening it, taking it for a leftover.
// A file there that this program could not have left (another user's, one
// others can write, a link, a second name of another file) is not removed:
// the removal fails and is marked like a refused open. SQLite ignores that
// failure for a journal, whose next open is refused the same way, and fails
// the statement for a log.
int guard_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (name != nullptr && names_guarded_file(name) && !is_absent_or_ours(name)) {
    t_refused = true;
    return SQLITE_IOERR_DELETE;
  }
  return g_lower->xDelete(g_lower, name, sync_dir);
}

// SQLite asks whether a log exists before it opens one. The lower layer
// passes over a link that leads nowhere and an empty file; here any entry at
// the name is a log, so that SQLite opens it through the guard, which
// refuses what is not ours (or, for an empty file of ours, takes it in).
int guard_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (name != nullptr && flags == SQLITE_ACCESS_EXISTS && names_log(name)) {
    *out = entry_kind(name) != PathKind::Nothing ? 1 : 0;
    return SQLITE_OK;
  }
  return g_lower->xAccess(g_lower, name, flags, out);
}
int guard_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_lower->xFullPathname(g_lower, name, size, out);
}

bool install_guard() {
  g_lower = sqlite3_vfs_find(nullptr);
  if (g_lower == nullptr) return false;
  g_guard = *g_lower;
  g_guard.zName = "vesk-journal-guard";
  g_guard.szOsFile = std::max(g_lower->szOsFile, static_cast<int>(sizeof(JournalHandle)));
  g_guard.pNext = nullptr;
  g_guard.xOpen = guard_open;
  g_guard.xDelete = guard_delete;
  g_guard.xAccess = guard_access;
  g_guard.xFullPathname = guard_full_pathname;
  // The rest (randomness, sleeping, time, dynamic loading, system calls) are
  // the lower layer's own, with its data.
  return sqlite3_vfs_register(&g_guard, 1) == SQLITE_OK;
}

}  // namespace

bool register_journal_guard() {
  static const bool registered = install_guard();
  return registered;
}

bool take_journal_refusal() {
  const bool refused = t_refused;
  t_refused = false;
  return refused;
}

void clear_journal_refusal() { t_refused = false; }

}  // namespace vesk_crypto::durable
