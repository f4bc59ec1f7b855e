/*
 * Thin wrappers over read and write on a descriptor: reads retry interrupted calls through
 * retry_interrupted, and writes loop until every byte is out.
 */
#include "bin/desktop/request/fd_io.h"

#include <unistd.h>

#include <cerrno>

#include "base/interrupted.h"

namespace vesk_crypto::host {

long read_some(int fd, std::uint8_t* data, std::size_t size) {
  return static_cast<long>(retry_interrupted([&] { return ::read(fd, data, size); }));
}

bool write_all(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero-byte write makes no progress, so it fails here rather than looping forever.
    if (wrote == 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace vesk_crypto::host
