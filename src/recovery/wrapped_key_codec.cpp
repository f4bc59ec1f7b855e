/*
 * Converts between the two HPKE ciphertext vectors and their length-prefixed encoding; the decoded
 * views point into the caller's buffer, which must outlive them.
 */
#include "recovery/wrapped_key_codec.h"

#include <utility>

#include "codec/tls_codec.h"

namespace vesk_crypto::recovery {

Result<Bytes> encode_wrapped_hpke(ByteView kem_output, ByteView ciphertext) {
  codec::TlsWriter writer;
  writer.write_opaque(kem_output);
  writer.write_opaque(ciphertext);
  return std::move(writer).finish();
}

Result<WrappedHpke> decode_wrapped_hpke(ByteView value) {
  codec::TlsReader reader(value);
  WrappedHpke wrapped;
  if (!reader.read_opaque(wrapped.kem_output) || !reader.read_opaque(wrapped.ciphertext)) {
    return CryptoError::Invalid;
  }
  // Bytes left after the second vector make finish fail, so the value is refused.
  VESK_TRY(reader.finish());
  return wrapped;
}

}  // namespace vesk_crypto::recovery
