#include "durable/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vesk_crypto::durable {

namespace {

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

bool path_metadata_readable(const std::string& path) {
  if (holds_nul(path)) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool path_entry_exists(const std::string& path) {
  if (holds_nul(path)) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void remove_file(const std::string& path) {
  if (holds_nul(path)) return;
  (void)::unlink(path.c_str());
}

}  // namespace vesk_crypto::durable
