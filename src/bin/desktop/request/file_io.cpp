/*
 * Wraps POSIX calls for the host's per-device files. read_regular_file checks the name with stat
 * and opens it without blocking. It then checks the opened descriptor again and reads in 64 KiB
 * chunks through read_some, until end of input or until more than the limit has arrived.
 */
#include "bin/desktop/request/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bin/desktop/request/fd_io.h"

namespace vesk_crypto::host {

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
  // The loop runs while at most `limit` bytes are held, so it stops after one chunk past the
  // limit. For example, with limit 10, a 100-byte file ends holding 100 bytes, and the caller
  // reports TooLarge.
  while (out.size() <= limit) {
    const std::size_t before = out.size();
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
  // The descriptor is checked too, since what the name points to may have changed between stat and
  // open.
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
