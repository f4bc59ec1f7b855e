// display_text, path_display_text: a path's bytes as text, with every ill-formed UTF-8 sequence
// replaced by U+FFFD: each maximal prefix of a well-formed sequence (or a lone
// byte that starts none) becomes one replacement character, the usual
// "substitution of maximal subparts". The host opens its per-device files
// under this text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk_crypto::host {

std::string display_text(std::string_view bytes);
std::string path_display_text(const std::filesystem::path& path);

}  // namespace vesk_crypto::host
