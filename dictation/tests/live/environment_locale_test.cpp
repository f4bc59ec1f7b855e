// The user's languages as read from the locale variables.
#include "platform_linux/environment_locale.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vesk_dictation::linux_layer {
namespace {

// One row of the table: the variables the lookup answers for (any name not in the map reads as
// unset), the expected preferred languages in hyphenated form, and the expected current identifier
// with an underscore and no encoding or modifier.
struct LocaleCase {
  const char* name;
  std::map<std::string, std::string> variables;
  std::vector<std::string> preferred;
  std::string current;
};

TEST(EnvironmentLocale, ReadsTheVariablesAsTheCLibraryAndGettextDo) {
  // In the LANGUAGE row, "fr:en_GB::" gives {"fr", "en-GB"}: empty entries are dropped and the
  // underscore becomes a hyphen, while current still comes from LANG (de_DE). Under C, C.UTF-8,
  // POSIX or nothing set, LANGUAGE is ignored and current is en_US_POSIX.
  const LocaleCase cases[] = {
      {"lang alone", {{"LANG", "en_US.UTF-8"}}, {"en-US"}, "en_US"},
      {"modifier removed", {{"LANG", "de_DE.ISO-8859-15@euro"}}, {"de-DE"}, "de_DE"},
      {"LC_ALL wins", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, {"fr-FR"}, "fr_FR"},
      {"LC_MESSAGES before LANG", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "pt_BR"}}, {"pt-BR"}, "pt_BR"},
      {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, {"en-GB"}, "en_GB"},
      {"LANGUAGE priority list", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:en_GB::"}}, {"fr", "en-GB"}, "de_DE"},
      {"LANGUAGE ignored under C", {{"LANG", "C"}, {"LANGUAGE", "fr"}}, {}, "en_US_POSIX"},
      {"C.UTF-8 is the C locale", {{"LANG", "C.UTF-8"}}, {}, "en_US_POSIX"},
      {"POSIX", {{"LC_ALL", "POSIX"}}, {}, "en_US_POSIX"},
      {"nothing set", {}, {}, "en_US_POSIX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case passes its own lookup function, so only that case's variables decide the result; a
    // missing name answers nullptr.
    const auto settings = read_locale_settings([&](const char* name) -> const char* {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(settings.preferred_languages, c.preferred);
    EXPECT_EQ(settings.current_identifier, c.current);
  }
}

}  // namespace
}  // namespace vesk_dictation::linux_layer
