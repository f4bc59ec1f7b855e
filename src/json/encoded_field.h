// encoded_field: the byte field of the program's own JSON records.
//
// A byte field is a JSON string holding the bytes in canonical padded standard
// base64 (RFC 4648 section 4): standard alphabet only, zero to two '=' at the
// very end so that the length is a multiple of four, no white space, unused
// low bits of the last data character zero; the empty string is zero bytes.
//
// Reading refuses a string longer than MAX_ENCODED_FIELD_LEN characters (the
// base64 length of 2 MiB) before any decoding work. Records read and write
// byte fields through RecordReader and RecordWriter, which use this decoder.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/limits.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::json {

namespace encoded_field {

// 0x2AAAAC: 4 * ceil(2,097,152 / 3). A string at the limit decodes to at most
// 2,097,153 bytes.
inline constexpr std::size_t MAX_ENCODED_FIELD_LEN = base64_length(kMaxBlob);
static_assert(MAX_ENCODED_FIELD_LEN == 2'796'204);

// Decodes the text of a byte field: CryptoError::Invalid when it is too long
// ("Encrypted field is too large.") or not canonical padded base64 ("Invalid
// encoded bytes."). The output is a secret buffer since keys travel this way.
Result<SecretBytes> decode(std::string_view text);
// The same for a field of public bytes (base64_decode_public): the same texts
// are refused with the same code.
Result<Bytes> decode_public(std::string_view text);

}  // namespace encoded_field
}  // namespace vesk_crypto::json
