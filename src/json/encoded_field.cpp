#include "json/encoded_field.h"

#include "base/base64.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto::json::encoded_field {

Result<SecretBytes> decode(std::string_view text) {
  // The length test comes first: an over-long field costs no decoding work.
  if (text.size() > MAX_ENCODED_FIELD_LEN) return CryptoError::Invalid;
  SecretBytes bytes;
  if (!base64_decode_canonical(text, bytes)) return CryptoError::Invalid;
  return bytes;
}

Result<SecretBytes> deserialize(RecordReader& reader) { return reader.read_secret_byte_field(); }

void serialize(RecordWriter& writer, std::string_view key, ByteView bytes) {
  writer.key(key);
  writer.byte_field(bytes);
}

}  // namespace vesk_crypto::json::encoded_field
