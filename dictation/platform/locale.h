// Locale and LocalePreferences: the user's ordered language identifiers
// ("en-US", "fr") and the identifier of the current locale ("en_US").
#pragma once

#include <string>
#include <vector>

namespace vesk_dictation::platform {

struct Locale {
  std::string identifier;

  // The language part of the identifier, lower-cased: "en" for "en-US" or "EN_gb".
  std::string language_code() const;
};

class LocalePreferences {
 public:
  virtual ~LocalePreferences() = default;
  virtual std::vector<std::string> preferred_languages() = 0;
  virtual std::string current_identifier() = 0;
};

}  // namespace vesk_dictation::platform
