#include "base/new_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/file_lock.h"

namespace vesk_crypto {

namespace {

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// What follows a file's name in its temporary names; mkostemp replaces the
// six Xs.
constexpr std::string_view kTemporaryMark = ".vesk-tmp.";
constexpr std::string_view kUniqueTemplate = "XXXXXX";

// The six letters or digits mkostemp puts in place of "XXXXXX".
bool is_unique_suffix(std::string_view suffix) {
  if (suffix.size() != kUniqueTemplate.size()) return false;
  for (const char c : suffix) {
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

// The rename that fails instead of replacing an existing name.
bool rename_without_replacing(const std::string& from, const std::string& to) {
#if defined(__APPLE__)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0;
#elif defined(__linux__)
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
  (void)from;
  (void)to;
  errno = ENOTSUP;
  return false;
#endif
}

// The lock of a temporary that someone else's cleanup may have just removed
// (between mkostemp and the lock) is worth nothing: the caller tries again.
// Closed on exec, like every descriptor the file code opens.
int lock_fresh_temporary(std::string& path_template) {
  const int fd = ::mkostemp(path_template.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, 0600) == 0 && try_lock_file(fd) == FileLock::Held && names_open_file(path_template, fd, false)) return fd;
  ::close(fd);
  return -1;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A temporary whose maker is gone: a regular file of this user that no
// running write holds (its lock is free, or it is the file at `held`).
bool is_abandoned_temporary(int fd, int held) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  struct stat held_info {};
  if (held >= 0 && ::fstat(held, &held_info) == 0 && same_file(info, held_info)) return true;
  return try_lock_file(fd) == FileLock::Held;
}

}  // namespace

bool names_open_file(const std::string& path, int fd, bool follow_links) {
  struct stat by_name {};
  struct stat by_fd {};
  if (holds_nul(path)) return false;
  const int named = follow_links ? ::stat(path.c_str(), &by_name) : ::lstat(path.c_str(), &by_name);
  if (named != 0 || ::fstat(fd, &by_fd) != 0) return false;
  return same_file(by_name, by_fd);
}

std::string directory_of(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? std::string(".") : parent;
}

int open_unnamed_file(const std::string& directory) {
#if defined(__linux__) && defined(O_TMPFILE)
  if (holds_nul(directory)) return -1;
  return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)directory;
  return -1;
#endif
}

bool link_unnamed_file(int fd, const std::string& path) {
#if defined(__linux__) && defined(O_TMPFILE)
  // The descriptor's /proc entry names the unnamed file; linking it needs no
  // privilege (AT_EMPTY_PATH would).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
  (void)fd;
  (void)path;
  errno = ENOTSUP;
  return false;
#endif
}

int create_locked_temporary(const std::string& path, std::string& temporary) {
  if (holds_nul(path)) return -1;
  std::string pattern = path;
  pattern.append(kTemporaryMark).append(kUniqueTemplate);
  for (int attempt = 0; attempt < 4; ++attempt) {
    temporary = pattern;
    const int fd = lock_fresh_temporary(temporary);
    if (fd >= 0) return fd;
  }
  return -1;
}

void remove_stale_temporaries(const std::string& path, int held) {
  const std::filesystem::path target(path);
  if (holds_nul(path)) return;
  std::string prefix = target.filename().string();
  prefix.append(kTemporaryMark);
  DIR* listing = ::opendir(directory_of(path).c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || !is_unique_suffix(name.substr(prefix.size()))) continue;
    // Opened for reading only: its lock is then a shared one, which a
    // running write's lock still refuses.
    const int fd = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (is_abandoned_temporary(fd, held)) (void)::unlinkat(::dirfd(listing), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(listing);
}

bool link_without_replacing(const std::string& existing, const std::string& new_name) {
  if (::link(existing.c_str(), new_name.c_str()) == 0) return true;
  // Only a file system without hard links gets the rename; an existing
  // target, or any other failure, is final.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  return rename_without_replacing(existing, new_name);
}

namespace {

// The unnamed way: made, locked, then linked. -1 with `exists` set when
// something already has the name; -1 alone when the unnamed file cannot be
// locked or linked (the caller then takes the named way).
int link_locked_unnamed(int fd, const std::string& path, bool& exists) {
  if (::fchmod(fd, 0600) != 0 || try_lock_file(fd) != FileLock::Held) {
    ::close(fd);
    return -1;
  }
  if (link_unnamed_file(fd, path)) return fd;
  exists = errno == EEXIST;
  ::close(fd);
  return -1;
}

// The named way, where no unnamed file can be made or linked: a locked
// temporary, linked under the name, its temporary name removed at once.
int link_locked_temporary(const std::string& path, bool& exists) {
  std::string temporary;
  const int fd = create_locked_temporary(path, temporary);
  if (fd < 0) return -1;
  const bool linked = link_without_replacing(temporary, path);
  exists = !linked && errno == EEXIST;
  (void)::unlink(temporary.c_str());
  if (linked) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

int create_locked_private_file(const std::string& path, bool& exists) {
  exists = false;
  if (holds_nul(path)) return -1;
  const int unnamed = open_unnamed_file(directory_of(path));
  if (unnamed >= 0) {
    const int linked = link_locked_unnamed(unnamed, path, exists);
    if (linked >= 0 || exists) return linked;
  }
  return link_locked_temporary(path, exists);
}

}  // namespace vesk_crypto
