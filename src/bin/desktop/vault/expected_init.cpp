#include "bin/desktop/vault/expected_init.h"

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<json::ParsedJson> check_expected_init(std::string_view installation, ByteView statement,
                                             json::JsonView expected) {
  Result<json::ParsedJson> parsed = json::parse_json(statement);
  if (!parsed.ok()) return CryptoError::Invalid;
  // The statement must be exactly what the front end expects: same kinds, so
  // 1 and 1.0 differ.
  if (!json_equal(*parsed, expected)) return CryptoError::Invalid;
  const json::JsonView named = parsed->view().member("installation");
  if (named.string() != installation) return CryptoError::Invalid;
  return parsed;
}

}  // namespace vesk_crypto::host
