// SphinxModel: where the model lives and whether it can be read.
#include "platform_linux/sphinx_model.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vesk_dictation::linux_layer {
namespace {

// Opens the path for reading and closes it again.
ModelAccess probe(const std::string& path, int flags) {
  // The acoustic model is opened with O_DIRECTORY, so a plain file at that path fails with ENOTDIR
  // and is reported as Missing rather than Readable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd >= 0) {
    ::close(fd);
    return ModelAccess::Readable;
  }
  // Only EACCES and EPERM count as Refused; every other failure, such as ENOENT or ENOTDIR, counts
  // as Missing.
  return (errno == EACCES || errno == EPERM) ? ModelAccess::Refused : ModelAccess::Missing;
}

}  // namespace

SphinxModel SphinxModel::installed_default() {
  const std::string root = VESK_SPHINX_MODEL_DIR "/en-us";
  return SphinxModel{root + "/en-us", root + "/en-us.lm.bin", root + "/cmudict-en-us.dict"};
}

ModelAccess SphinxModel::access() const {
  bool refused = false;
  for (const auto& [path, flags] : {std::pair{acoustic_model, O_DIRECTORY}, std::pair{language_model, 0},
                                    std::pair{dictionary, 0}}) {
    // A Missing part returns at once, while Refused is only recorded, so Missing wins: a refused
    // dictionary together with a missing language model gives Missing.
    switch (probe(path, flags)) {
      case ModelAccess::Missing: return ModelAccess::Missing;
      case ModelAccess::Refused: refused = true; break;
      case ModelAccess::Readable: break;
    }
  }
  return refused ? ModelAccess::Refused : ModelAccess::Readable;
}

}  // namespace vesk_dictation::linux_layer
