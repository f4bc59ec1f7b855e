/*
 * Joins the three ids into a dotted file stem and puts it under a root directory, giving a
 * device's base path.
 */
#include "bin/desktop/request/request_context.h"

namespace vesk_crypto::host {

std::filesystem::path account_path(const std::filesystem::path& root, std::string_view stem) {
  return root / std::filesystem::path(std::string(stem));
}

std::string file_stem(std::string_view installation, std::string_view account, std::string_view id) {
  std::string stem;
  // Two extra bytes are for the dots, so three 36-character UUIDs reserve 110.
  stem.reserve(installation.size() + account.size() + id.size() + 2);
  stem.append(installation).append(".").append(account).append(".").append(id);
  return stem;
}

}  // namespace vesk_crypto::host
