#include "json/encoded_field.h"

#include "base/base64.h"

namespace vesk_crypto::json::encoded_field {

Result<SecretBytes> decode(std::string_view text) {
  // The length test comes first: an over-long field costs no decoding work.
  if (text.size() > MAX_ENCODED_FIELD_LEN) return CryptoError::Invalid;
  SecretBytes bytes;
  if (!base64_decode_canonical(text, bytes)) return CryptoError::Invalid;
  return bytes;
}

Result<Bytes> decode_public(std::string_view text) {
  if (text.size() > MAX_ENCODED_FIELD_LEN) return CryptoError::Invalid;
  Bytes bytes;
  if (!base64_decode_public(text, bytes)) return CryptoError::Invalid;
  return bytes;
}

}  // namespace vesk_crypto::json::encoded_field
