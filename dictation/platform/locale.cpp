// Locale: language part of an identifier.
#include "platform/locale.h"

namespace vesk_dictation::platform {

std::string Locale::language_code() const {
  std::string language;
  for (char c : identifier) {
    if (c == '-' || c == '_' || c == '.' || c == '@') break;
    language.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return language;
}

}  // namespace vesk_dictation::platform
