// RequestContext: what one request names and carries, built by the envelope
// checks and lent to every method: the three ids (lowercase UUIDs), the base
// path of the device's files and the 32-byte storage key. Owned by the request
// loop for one request; the storage key is wiped when the context is released.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/secret.h"

namespace vesk_crypto::host {

struct RequestContext {
  std::string installation;
  std::string account;
  std::string id;
  // root / "<installation>.<account>.<id>"; the files add ".sealed" or ".sqlite".
  std::filesystem::path base_path;
  Key32 storage_key;  // Key32 wipes itself on release

  RequestContext() = default;
  RequestContext(RequestContext&&) = default;
  RequestContext& operator=(RequestContext&&) = default;
  // No copies: one storage key per request.
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;
};

// The root directory joined with a file stem. The root is used as given: a
// relative root stays relative and an empty root yields the stem alone.
std::filesystem::path account_path(const std::filesystem::path& root, std::string_view stem);

// The file stem of a device: installation, account and id joined by ".".
std::string file_stem(std::string_view installation, std::string_view account, std::string_view id);

}  // namespace vesk_crypto::host
