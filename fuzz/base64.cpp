// fuzz_base64: the canonical base64 decoders (constant-time and public) and
// the byte-field decoder. A text that decodes is exactly the padded encoding
// of its bytes; all decoders agree on every text within the byte-field bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/base64.h"
#include "fuzz_support.h"
#include "json/encoded_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vesk_crypto::SecretBytes decoded;
  const bool accepted = vesk_crypto::base64_decode_canonical(text, decoded);
  if (accepted) {
    FUZZ_CHECK(vesk_crypto::base64_encode(vesk_crypto::view_of(decoded)) == text);
  } else {
    FUZZ_CHECK(decoded.empty());
  }
  vesk_crypto::Bytes public_decoded;
  FUZZ_CHECK(vesk_crypto::base64_decode_public(text, public_decoded) == accepted);
  FUZZ_CHECK(vesk_crypto::to_public_copy(decoded) == public_decoded);
  auto field = vesk_crypto::json::encoded_field::decode(text);
  FUZZ_CHECK(field.ok() == accepted);
  if (field.ok()) FUZZ_CHECK(*field == decoded);
  auto public_field = vesk_crypto::json::encoded_field::decode_public(text);
  FUZZ_CHECK(public_field.ok() == field.ok());
  if (public_field.ok()) FUZZ_CHECK(*public_field == public_decoded);
  return 0;
}
