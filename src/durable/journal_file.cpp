#include "durable/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/interrupted.h"
#include "durable/file_system.h"

namespace vesk_crypto::durable {

namespace {

constexpr mode_t kJournalMode = 0600;

int open_retrying(const char* path, int flags) {
  return retry_interrupted([&] { return ::open(path, flags, kJournalMode); });
}

// An open of an existing name that failed because of what is there: a
// symbolic link (O_NOFOLLOW), a directory, a special file without a reader,
// a file this user may not open.
bool is_refusal(int error) {
  return error == ELOOP || error == EISDIR || error == ENXIO || error == EACCES || error == EPERM;
}

bool clear_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

OpenedJournal open_journal(const char* path, bool writable, bool create) {
  OpenedJournal opened;
  const int flags = (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (create) {
    // Made here, or else found: the two cases are told apart so that only a
    // file made here gets its mode set and its directory synchronised.
    opened.fd = open_retrying(path, flags | O_CREAT | O_EXCL);
    opened.created = opened.fd >= 0;
    if (opened.fd < 0 && errno != EEXIST) return opened;
  }
  if (opened.fd < 0) {
    opened.fd = open_retrying(path, flags);
    if (opened.fd < 0) {
      opened.outcome = is_refusal(errno) ? JournalOpen::Refused : JournalOpen::Failed;
      return opened;
    }
  }
  // A file made here gets exactly 0600, whatever the file-creation mask took off.
  if (!is_private_file(opened.fd)) {
    opened.outcome = JournalOpen::Refused;
  } else if ((opened.created && ::fchmod(opened.fd, kJournalMode) != 0) || !clear_nonblocking(opened.fd)) {
    opened.outcome = JournalOpen::Failed;
  } else {
    opened.outcome = JournalOpen::Opened;
    return opened;
  }
  close_descriptor(opened.fd);
  opened.fd = -1;
  return opened;
}

long read_journal(int fd, void* data, std::size_t size, std::int64_t offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

JournalWrite write_journal(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset) + done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno == ENOSPC || errno == EDQUOT ? JournalWrite::DiskFull : JournalWrite::Failed;
    if (put == 0) return JournalWrite::DiskFull;
    done += static_cast<std::size_t>(put);
  }
  return JournalWrite::Written;
}

bool truncate_journal(int fd, std::int64_t size) {
  return retry_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0;
}

std::int64_t journal_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace vesk_crypto::durable
