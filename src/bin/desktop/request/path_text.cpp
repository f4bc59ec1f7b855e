/*
 * Walks the bytes from the front, copying each well-formed UTF-8 sequence as it stands and writing
 * one U+FFFD in place of each ill-formed stretch that utf8_ill_formed_length measures.
 */
#include "bin/desktop/request/path_text.h"

#include "base/bytes.h"
#include "text/utf8.h"

namespace vesk_crypto::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string display_text(std::string_view text) {
  ByteView bytes = as_bytes(text);
  std::string out;
  out.reserve(text.size());
  while (!bytes.empty()) {
    const std::size_t valid = vesk_text::utf8_sequence_length(bytes);
    // A zero length means the bytes here start no well-formed sequence, so they are skipped by the
    // ill-formed length instead.
    if (valid > 0) {
      out.append(as_text(bytes.first(valid)));
      bytes = bytes.subspan(valid);
    } else {
      out.append(kReplacement);
      bytes = bytes.subspan(vesk_text::utf8_ill_formed_length(bytes));
    }
  }
  return out;
}

std::string path_display_text(const std::filesystem::path& path) {
  return display_text(std::string_view(path.native()));
}

}  // namespace vesk_crypto::host
