/*
 * Builds identity labels by joining pieces with slashes, and takes them apart by checking for
 * UTF-8 and splitting at each slash. has_label_form then checks the piece count and the fixed
 * pieces.
 */
#include "delivery/identity_label.h"

#include <cstddef>

#include "text/utf8.h"

namespace vesk_crypto::delivery {

std::string make_identity_label(std::string_view kind, std::string_view installation, std::string_view account,
                                std::string_view owner) {
  std::string label = "vesk/";
  label.append(kind).append("/v1/").append(installation).append("/").append(account).append("/").append(owner);
  return label;
}

std::optional<std::vector<std::string_view>> split_identity_label(ByteView label) {
  if (!vesk_text::is_valid_utf8(label)) return std::nullopt;
  const std::string_view text = as_text(label);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Each slash ends one piece, and the text after the last slash is the final piece, so "a//b"
  // gives "a", "", "b" and an empty label gives one empty piece.
  for (;;) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

namespace {

constexpr std::size_t kLabelPieces = 6;

}  // namespace

bool has_label_form(const std::vector<std::string_view>& pieces, std::string_view kind) {
  return pieces.size() == kLabelPieces && pieces[0] == "vesk" && pieces[1] == kind && pieces[2] == "v1";
}

}  // namespace vesk_crypto::delivery
