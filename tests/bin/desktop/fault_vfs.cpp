/*
 * Wraps SQLite's default file layer in one registered as the new default under the name "fault":
 * opens for writing, writes, truncates, syncs and deletes pass through fault_now, which counts
 * them and, at the chosen one, kills, stops or starts failing, while reads, locks and queries
 * forward unchanged. Each file of the layer is a FaultFile header with the real layer's file right
 * behind it in one block. install resets the counter and builds the layer on its first call;
 * at_database_open arms a one-shot hook that fault_open runs. All state is process-wide, so only
 * one fault point holds at a time.
 */
#include "fault_vfs.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "durable/journal_guard.h"

namespace vesk_test {

namespace {

// The layer underneath, found as the default once the journal guard is registered; nullptr until
// the first install, which is how install knows to build the layer.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
// Fault point counted from 1; since g_count is raised before the check, 0 and 1 both fault at the
// first operation.
std::uint64_t g_at = 0;
FaultVfs::Fault g_fault = FaultVfs::Fault::Kill;
std::uint64_t g_count = 0;
std::uint64_t g_database_opens = 0;
std::uint64_t g_hook_at = 0;
std::function<void()> g_hook;

// A file of this layer: the real file's handle follows it in the same block.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

// Counts one operation; true when it must fail (a full disk). Kills the
// process at the chosen one.
bool fault_now() {
  // With g_at = 5, operations 1 to 4 pass; the 5th faults, and for DiskFull every later one too,
  // because g_count keeps growing past g_at.
  ++g_count;
  if (g_count < g_at) return false;
  if (g_fault == FaultVfs::Fault::Kill) {
    ::kill(::getpid(), SIGKILL);
    std::abort();  // not reached
  }
  if (g_fault == FaultVfs::Fault::Stop) {
    // Moving the point out of reach lets every later operation pass after the process is
    // continued.
    g_at = UINT64_MAX;  // once
    ::raise(SIGSTOP);
    return false;
  }
  return true;
}

int fault_close(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  // The real file's methods stay null when its open failed, so only an opened real file is closed.
  const int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
  file->pMethods = nullptr;
  return rc;
}
int fault_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return real_of(file)->pMethods->xRead(real_of(file), data, amount, offset);
}
int fault_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (fault_now()) return SQLITE_FULL;
  return real_of(file)->pMethods->xWrite(real_of(file), data, amount, offset);
}
int fault_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (fault_now()) return SQLITE_IOERR_TRUNCATE;
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int fault_sync(sqlite3_file* file, int flags) {
  if (fault_now()) return SQLITE_IOERR_FSYNC;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int fault_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int fault_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int fault_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int fault_check_reserved(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int fault_file_control(sqlite3_file* file, int op, void* arg) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int fault_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int fault_characteristics(sqlite3_file* file) {
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}

// Version 1 only: no shared memory and no memory mapping, which SQLite then
// does without (rollback journal, exclusive locking).
const sqlite3_io_methods kMethods = {
    1,           fault_close,          fault_read,         fault_write,           fault_truncate,
    fault_sync,  fault_file_size,      fault_lock,         fault_unlock,          fault_check_reserved,
    fault_file_control, fault_sector_size, fault_characteristics, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr};

// The hook, at its open of a main database file.
void run_hook_at(int flags) {
  // Only main database opens count toward g_hook_at; journals and other files do not.
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || !g_hook) return;
  if (++g_database_opens != g_hook_at) return;
  // Taken out and cleared before running, so the hook runs once even if it opens a database
  // itself.
  const std::function<void()> hook = std::move(g_hook);
  g_hook = nullptr;
  hook();
}

int fault_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* wrapper = reinterpret_cast<FaultFile*>(file);
  // SQLite allocates szOsFile bytes per file, so the real file starts right after the FaultFile.
  wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
  // Left null until the real open succeeds, so a failed open leaves nothing to close.
  file->pMethods = nullptr;
  run_hook_at(flags);
  // Only opens that may write are counted; the hook has already run, even when this open then
  // faults.
  if ((flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) != 0 && fault_now()) return SQLITE_CANTOPEN;
  const int rc = g_real->xOpen(g_real, name, wrapper->real, flags, out_flags);
  if (wrapper->real->pMethods != nullptr) file->pMethods = &kMethods;
  return rc;
}

int fault_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (fault_now()) return SQLITE_IOERR_DELETE;
  return g_real->xDelete(g_real, name, sync_dir);
}

int fault_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int fault_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_real->xFullPathname(g_real, name, size, out);
}

}  // namespace

void FaultVfs::install(std::uint64_t at, Fault fault) {
  g_at = at;
  g_fault = fault;
  g_count = 0;
  // Later installs only reset the fault point and counter and make the layer default again.
  if (g_real == nullptr) {
    // Over the guard, which a later connection would otherwise put over this layer.
    if (!vesk_crypto::durable::register_journal_guard()) std::abort();
    g_real = sqlite3_vfs_find(nullptr);
    std::memcpy(&g_vfs, g_real, sizeof g_vfs);
    g_vfs.zName = "fault";
    // A real file of N bytes makes each open of this layer sizeof(FaultFile) + N bytes.
    g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.pNext = nullptr;
    g_vfs.xOpen = fault_open;
    g_vfs.xDelete = fault_delete;
    g_vfs.xAccess = fault_access;
    g_vfs.xFullPathname = fault_full_pathname;
    // The rest (randomness, sleeping, time, dynamic loading, system calls)
    // are the real layer's own and take the real layer's pointer.
    g_vfs.pAppData = g_real->pAppData;
  }
  sqlite3_vfs_register(&g_vfs, 1);
}

// In DiskFull mode this keeps counting past the fault point; with kNever it gives how many
// operations a request makes.
std::uint64_t FaultVfs::operations() { return g_count; }

void FaultVfs::at_database_open(std::uint64_t nth, std::function<void()> hook) {
  // Resets the count, so `nth` counts opens made after this call.
  g_database_opens = 0;
  g_hook_at = nth;
  g_hook = std::move(hook);
}

}  // namespace vesk_test
