/*
 * Thin wrappers over POSIX calls for the host's per-device files: making files that get their
 * final name only when complete, flushing files and directories to storage, adding a name without
 * replacing one, and reading bounded regular files. Platform differences are chosen at compile
 * time: O_TMPFILE only on Linux, F_FULLFSYNC on Apple, and renamex_np or renameat2 for the rename
 * that refuses to replace. Failures come back as -1 or false. remove_stale_temporaries clears what
 * create_unique_file made when the program died before removing its temporary.
 */
#include "bin/desktop/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bin/desktop/fd_io.h"

namespace vesk_crypto::host {

int open_unnamed_file(const std::string& directory) {
#if defined(__linux__) && defined(O_TMPFILE)
  return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
  (void)directory;
  // Without O_TMPFILE the caller always gets -1 here and must fall back to create_unique_file.
  return -1;
#endif
}

bool link_unnamed_file(int fd, const std::string& path) {
#if defined(__linux__) && defined(O_TMPFILE)
  // The descriptor's /proc entry names the unnamed file; linking it needs no
  // privilege (AT_EMPTY_PATH would).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // AT_SYMLINK_FOLLOW makes linkat resolve the /proc link to the open file itself instead of
  // linking the symbolic link; linkat fails when `path` already exists.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
  (void)fd;
  (void)path;
  return false;
#endif
}

// mkstemp rewrites the trailing "XXXXXX" in the string's own buffer, so the caller's template
// holds the created name afterwards.
int create_unique_file(std::string& path_template) { return ::mkstemp(path_template.data()); }

namespace {

// The six characters mkstemp puts in place of "XXXXXX".
bool is_unique_suffix(std::string_view suffix) {
  if (suffix.size() != 6) return false;
  for (const char c : suffix) {
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace

void remove_stale_temporaries(const std::string& path) {
  const std::filesystem::path target(path);
  // For "dir/db.sqlite" the prefix is "db.sqlite.", and only names such as "db.sqlite.a1B2c3",
  // with exactly six letters or digits after it, are removed.
  const std::string prefix = target.filename().string() + ".";
  std::string directory = target.parent_path().string();
  if (directory.empty()) directory = ".";
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || !is_unique_suffix(name.substr(prefix.size()))) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW reports a symbolic link itself, so only regular files are unlinked; a
    // matching link or directory is left in place.
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

bool full_sync(int fd) {
  for (;;) {
#ifdef __APPLE__
    const int result = ::fcntl(fd, F_FULLFSYNC);
#else
    const int result = ::fsync(fd);
#endif
    if (result == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = false;
  for (;;) {
    if (::fsync(fd) == 0) {
      synced = true;
      break;
    }
    if (errno != EINTR) break;
  }
  ::close(fd);
  return synced;
}

namespace {

// The rename that fails instead of replacing an existing name.
bool rename_without_replacing(const std::string& from, const std::string& to) {
#if defined(__APPLE__)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0;
#elif defined(__linux__)
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

}  // namespace

bool link_without_replacing(const std::string& existing, const std::string& new_name) {
  if (::link(existing.c_str(), new_name.c_str()) == 0) return true;
  // Only a file system without hard links gets the rename; an existing
  // target, or any other failure, is final.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  return rename_without_replacing(existing, new_name);
}

bool name_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void remove_name(const std::string& path) { ::unlink(path.c_str()); }

void close_file(int fd) { ::close(fd); }

namespace {

bool read_up_to(int fd, std::size_t limit, Bytes& out) {
  out.clear();
  constexpr std::size_t kChunk = 65'536;
  // Reading goes on while at most `limit` bytes are held, so one chunk past the limit shows
  // growth: with limit 100, a 150-byte file read in one chunk leaves 150 bytes and the caller
  // reports TooLarge.
  while (out.size() <= limit) {
    const std::size_t before = out.size();
    // The buffer grows by one chunk before each read and is cut back to what arrived, so `out`
    // never keeps unread space.
    out.resize(before + kChunk);
    const long got = read_some(fd, out.data() + before, kChunk);
    if (got < 0) {
      out.resize(before);
      return false;
    }
    out.resize(before + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return true;
}

}  // namespace

ReadOutcome read_regular_file(const std::string& path, std::size_t limit, Bytes& out) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadOutcome::Unreachable;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return ReadOutcome::TooLarge;
  // Without blocking: the name may have been replaced by a FIFO since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadOutcome::Failed;
  struct stat opened {};
  ReadOutcome outcome = ReadOutcome::Read;
  // The opened descriptor is checked again because the name may now refer to something other than
  // the regular file that stat saw.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    outcome = ReadOutcome::Unreachable;
  } else if (!read_up_to(fd, limit, out)) {
    outcome = ReadOutcome::Failed;
  } else if (out.size() > limit) {
    outcome = ReadOutcome::TooLarge;
  }
  ::close(fd);
  return outcome;
}

}  // namespace vesk_crypto::host
