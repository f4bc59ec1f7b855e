// SphinxModel: the installed on-device speech model (pocketsphinx's US
// English acoustic model, language model and pronouncing dictionary), which
// stands for the platform's speech-language assets. It serves English only.
#pragma once

#include <string>

namespace vesk_dictation::linux_layer {

enum class ModelAccess { Readable, Missing, Refused };

struct SphinxModel {
  std::string acoustic_model;   // directory
  std::string language_model;   // file
  std::string dictionary;       // file

  // The model that the system package installs.
  static SphinxModel installed_default();

  // Readable when every part can be read, Missing when a part does not
  // exist, Refused when a part exists but may not be read.
  ModelAccess access() const;
};

}  // namespace vesk_dictation::linux_layer
