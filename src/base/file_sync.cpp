/*
 * Flushes a file, or a directory's entries, to storage and retries interrupted calls; false means
 * the flush failed.
 */
#include "base/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/interrupted.h"

namespace vesk_crypto {

bool full_sync(int fd) {
#ifdef __APPLE__
  return retry_interrupted([fd] { return ::fcntl(fd, F_FULLFSYNC); }) == 0;
#else
  return retry_interrupted([fd] { return ::fsync(fd); }) == 0;
#endif
}

bool sync_directory(const std::string& directory) {
  // A read-only descriptor is enough for fsync, and it is closed whatever the outcome.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = retry_interrupted([fd] { return ::fsync(fd); }) == 0;
  ::close(fd);
  return synced;
}

}  // namespace vesk_crypto
