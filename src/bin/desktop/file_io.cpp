#include "bin/desktop/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bin/desktop/fd_io.h"

namespace vesk_crypto::host {

int create_unique_file(std::string& path_template) { return ::mkstemp(path_template.data()); }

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
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

void remove_name(const std::string& path) { ::unlink(path.c_str()); }

void close_file(int fd) { ::close(fd); }

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

bool read_file(const std::string& path, std::size_t limit, Bytes& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  constexpr std::size_t kChunk = 65'536;
  bool ok = true;
  while (out.size() <= limit) {
    const std::size_t before = out.size();
    out.resize(before + kChunk);
    const long got = read_some(fd, out.data() + before, kChunk);
    if (got < 0) {
      ok = false;
      out.resize(before);
      break;
    }
    out.resize(before + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  ::close(fd);
  return ok;
}

}  // namespace vesk_crypto::host
