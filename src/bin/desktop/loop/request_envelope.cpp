#include "bin/desktop/loop/request_envelope.h"

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<RequestContext> check_envelope(const std::filesystem::path& root, json::JsonView request) {
  // The three ids are JSON strings, read in this order.
  VESK_ASSIGN_OR_RETURN(std::string installation, string_field(request, "installation"));
  VESK_ASSIGN_OR_RETURN(std::string account, string_field(request, "account"));
  VESK_ASSIGN_OR_RETURN(std::string id, string_field(request, "id"));
  // Each is a lowercase canonical UUID.
  if (!is_lowercase_uuid(installation)) return CryptoError::Invalid;
  if (!is_lowercase_uuid(account)) return CryptoError::Invalid;
  if (!is_lowercase_uuid(id)) return CryptoError::Invalid;
  // The storage key: canonical base64 of at most 32 bytes, then exactly 32.
  // A shorter key is wiped when `key` is released (SecretBytes).
  VESK_ASSIGN_OR_RETURN(SecretBytes key, base64_field(request, "storage_key", Key32::kSize));
  RequestContext context;
  if (!Key32::from_view(view_of(key), context.storage_key)) return CryptoError::Invalid;

  context.base_path = account_path(root, file_stem(installation, account, id));
  context.installation = std::move(installation);
  context.account = std::move(account);
  context.id = std::move(id);
  return context;
}

}  // namespace vesk_crypto::host
