// The user's languages on Linux, from the locale variables that the C
// library and gettext read: the message locale is the first non-empty of
// LC_ALL, LC_MESSAGES and LANG; LANGUAGE, a colon-separated priority list,
// counts only when that locale is not "C" or "POSIX". Identifiers come out
// as "en-US" in the preferred list and "en_US" for the current locale
// (codeset and modifier removed). Under the C locale there is no preferred
// language and the current locale is "en_US_POSIX".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/locale.h"

namespace vesk_dictation::linux_layer {

using EnvironmentLookup = std::function<const char*(const char* name)>;

struct LocaleSettings {
  std::vector<std::string> preferred_languages;
  std::string current_identifier;
};

LocaleSettings read_locale_settings(const EnvironmentLookup& lookup);

class EnvironmentLocalePreferences final : public platform::LocalePreferences {
 public:
  std::vector<std::string> preferred_languages() override;
  std::string current_identifier() override;
};

}  // namespace vesk_dictation::linux_layer
