// fuzz_base64: the canonical base64 decoders (constant-time, public and public
// in place) and the limits they take. A text that decodes is exactly the
// padded encoding of its bytes; all decoders agree on every text, also under
// a limit one byte short of the text's bytes and under the records' byte-field
// limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/base64.h"
#include "fuzz_support.h"
#include "json/encoded_field.h"

namespace {

// The three decoders agree on `text` under `limit`: all accept with the same
// bytes, or all refuse. Whether they accept.
bool decoders_agree(std::string_view text, std::size_t limit) {
  auto secret = vesk_crypto::decode_secret_base64(text, limit);
  auto public_bytes = vesk_crypto::decode_public_base64(text, limit);
  FUZZ_CHECK(public_bytes.ok() == secret.ok());
  auto size = vesk_crypto::bounded_base64_size(text, limit);
  bool in_place = false;
  if (size.ok()) {
    vesk_crypto::Bytes out(*size);
    in_place = vesk_crypto::decode_public_base64_into(text, out).ok();
    if (in_place && secret.ok()) FUZZ_CHECK(out == *public_bytes);
  }
  FUZZ_CHECK(in_place == secret.ok());
  if (!secret.ok()) return false;
  FUZZ_CHECK(vesk_crypto::to_public_copy(*secret) == *public_bytes);
  FUZZ_CHECK(secret->size() <= limit);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool accepted = decoders_agree(text, vesk_crypto::kNoBase64Limit);
  if (accepted) {
    auto decoded = vesk_crypto::decode_secret_base64(text, vesk_crypto::kNoBase64Limit);
    FUZZ_CHECK(vesk_crypto::base64_encode(vesk_crypto::view_of(*decoded)) == text);
    // One byte fewer than the text holds is refused.
    if (!decoded->empty()) FUZZ_CHECK(!decoders_agree(text, decoded->size() - 1));
    FUZZ_CHECK(decoders_agree(text, decoded->size()));
  }
  // Within the byte-field bound, the records' limit refuses nothing more.
  FUZZ_CHECK(decoders_agree(text, vesk_crypto::json::encoded_field::kMaxEncodedFieldBytes) == accepted);
  return 0;
}
