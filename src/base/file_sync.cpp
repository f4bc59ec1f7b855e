#include "base/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk_crypto {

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

}  // namespace vesk_crypto
