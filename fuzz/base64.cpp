// fuzz_base64: the canonical base64 decoder and the byte-field decoder. A text
// that decodes is exactly the padded encoding of its bytes; both decoders
// agree on every text within the byte-field bound.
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
  auto field = vesk_crypto::json::encoded_field::decode(text);
  FUZZ_CHECK(field.ok() == accepted);
  if (field.ok()) FUZZ_CHECK(*field == decoded);
  return 0;
}
