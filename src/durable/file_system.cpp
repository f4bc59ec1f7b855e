/*
 * Wraps stat, lstat, open, fstat and unlink for the device database, one question per call. Each
 * path holding a NUL byte is turned away before it reaches the OS. The ownership checks share
 * owned_and_closed: the owner is the effective user, and neither group nor others may write. That
 * check is joined with a single-link test, on an open descriptor or on an unfollowed name.
 */
#include "durable/file_system.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk_crypto::durable {

namespace {

// c_str() would stop at the first NUL and name a shorter, different file, so callers treat such a
// path as naming nothing.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

PathKind kind_of(const struct stat& info) { return S_ISREG(info.st_mode) ? PathKind::Regular : PathKind::Other; }

// Only the owner may write: no write bit for group or others.
bool owned_and_closed(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

PathKind path_kind(const std::string& path) {
  struct stat info {};
  if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) return PathKind::Nothing;
  return kind_of(info);
}

PathKind entry_kind(const std::string& path) {
  struct stat info {};
  if (holds_nul(path) || ::lstat(path.c_str(), &info) != 0) return PathKind::Nothing;
  return kind_of(info);
}

int open_regular_file(const std::string& path, bool follow_links) {
  if (holds_nul(path)) return -1;
  const int flags = O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), O_RDWR | flags);
  // Falls back to read-only only when write access is denied or the file system is read-only; any
  // other error, such as a missing file, fails at once.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | flags);
  if (fd < 0) return -1;
  struct stat info {};
  // The type is checked on the opened descriptor, not the path, so a file swapped in after an
  // earlier stat cannot pass; a non-regular file is closed here.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
  ::close(fd);
  return -1;
}

bool has_further_names(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 1;
}

bool is_private_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return S_ISREG(info.st_mode) && owned_and_closed(info) && info.st_nlink == 1;
}

bool is_absent_or_ours(const std::string& path) {
  struct stat info {};
  if (holds_nul(path)) return false;
  // A failed lstat counts as absent only for ENOENT; EACCES on a parent directory, for example,
  // returns false.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && owned_and_closed(info) && info.st_nlink == 1;
}

void remove_file(const std::string& path) {
  if (holds_nul(path)) return;
  (void)::unlink(path.c_str());
}

void close_descriptor(int fd) {
  if (fd >= 0) (void)::close(fd);
}

}  // namespace vesk_crypto::durable
