#include "durable/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk_crypto::durable {

namespace {

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

PathKind kind_of(const struct stat& info) { return S_ISREG(info.st_mode) ? PathKind::Regular : PathKind::Other; }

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

bool create_private_file(const std::string& path) {
  if (holds_nul(path)) return false;
  // O_EXCL also fails on a dangling link; O_NOFOLLOW says so twice.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The creation mask may have narrowed the mode; set it exactly.
  const bool private_mode = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!private_mode) ::unlink(path.c_str());
  return private_mode;
}

bool is_empty_regular_file(const std::string& path) {
  struct stat info {};
  if (holds_nul(path) || ::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_size == 0;
}

void remove_file(const std::string& path) {
  if (holds_nul(path)) return;
  (void)::unlink(path.c_str());
}

}  // namespace vesk_crypto::durable
