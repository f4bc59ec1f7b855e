// New files: the descriptors of temporaries are closed on exec, like every
// other descriptor the file code opens.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/new_files.h"

namespace vesk_crypto {
namespace {

namespace fs = std::filesystem;

TEST(NewFiles, ATemporaryIsOpenedCloseOnExec) {
  std::string directory = (fs::temp_directory_path() / "vesk-new-files-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(directory.data()), nullptr);
  std::string temporary;
  const int fd = create_locked_temporary(directory + "/vault.sealed", temporary);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace vesk_crypto
