// The user's languages from the locale variables.
#include "platform_linux/environment_locale.h"

#include <cstdlib>

namespace vesk_dictation::linux_layer {
namespace {

// "en_US.UTF-8@euro" -> "en_US"
std::string strip_codeset_and_modifier(const std::string& name) {
  // find_first_of returns npos when neither '.' nor '@' occurs, and substr then keeps the whole
  // name.
  return name.substr(0, name.find_first_of(".@"));
}

// Example: "de_AT@euro" becomes "de-AT".
std::string as_language_tag(const std::string& name) {
  std::string tag = strip_codeset_and_modifier(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

bool is_c_locale(const std::string& name) {
  const std::string base = strip_codeset_and_modifier(name);
  // An empty name counts as the C locale, so an environment with none of the variables set gives
  // "en_US_POSIX".
  return base.empty() || base == "C" || base == "POSIX";
}

std::string variable(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

LocaleSettings read_locale_settings(const EnvironmentLookup& lookup) {
  std::string messages;
  // The first non-empty variable wins. For example, LC_ALL set to "" and LANG set to "fr_FR.UTF-8"
  // give "fr_FR.UTF-8".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    messages = variable(lookup, name);
    if (!messages.empty()) break;
  }
  LocaleSettings settings;
  if (is_c_locale(messages)) {
    settings.current_identifier = "en_US_POSIX";
    return settings;
  }
  settings.current_identifier = strip_codeset_and_modifier(messages);

  const std::string priority = variable(lookup, "LANGUAGE");
  std::size_t begin = 0;
  // Example "de:fr_CA" (8 chars): begin 0, end 2 gives "de"; begin 3, end 8 (npos clamped) gives
  // "fr_CA"; begin 9 exceeds the size and the loop ends. Empty entries, as in "de::fr", are
  // skipped.
  while (begin <= priority.size() && !priority.empty()) {
    const std::size_t end = std::min(priority.find(':', begin), priority.size());
    const std::string entry = priority.substr(begin, end - begin);
    if (!entry.empty() && !is_c_locale(entry)) settings.preferred_languages.push_back(as_language_tag(entry));
    begin = end + 1;
  }
  // When LANGUAGE is unset or holds only C entries, the message locale is used instead:
  // "fr_FR.UTF-8" gives "fr-FR".
  if (settings.preferred_languages.empty()) settings.preferred_languages.push_back(as_language_tag(messages));
  return settings;
}

std::vector<std::string> EnvironmentLocalePreferences::preferred_languages() {
  // Each call reads the environment again, so nothing is cached between calls.
  return read_locale_settings([](const char* name) { return std::getenv(name); }).preferred_languages;
}

std::string EnvironmentLocalePreferences::current_identifier() {
  return read_locale_settings([](const char* name) { return std::getenv(name); }).current_identifier;
}

}  // namespace vesk_dictation::linux_layer
