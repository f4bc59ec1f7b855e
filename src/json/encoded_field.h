// private to src/json
// encoded_field: the byte field of the program's own JSON records.
//
// A byte field is a JSON string holding the bytes in canonical padded standard
// base64 (RFC 4648 section 4): standard alphabet only, zero to two '=' at the
// very end so that the length is a multiple of four, no white space, unused
// low bits of the last data character zero; the empty string is zero bytes.
//
// Reading refuses a string longer than MAX_ENCODED_FIELD_LEN characters (the
// base64 length of 2 MiB) before any decoding work: RecordReader decodes a
// byte field with the base64 decoders (base/base64.h) and the limit
// kMaxEncodedFieldBytes, which bounds the text to exactly that length and
// nothing more. RecordWriter writes byte fields.
#pragma once

#include <cstddef>

#include "base/base64.h"
#include "base/limits.h"

namespace vesk_crypto::json {

namespace encoded_field {

// 0x2AAAAC: 4 * ceil(2,097,152 / 3). A string at the limit decodes to at most
// 2,097,153 bytes.
inline constexpr std::size_t MAX_ENCODED_FIELD_LEN = base64_length(kMaxBlob);
static_assert(MAX_ENCODED_FIELD_LEN == 2'796'204);
// The most bytes a field of that length decodes to, 2,097,153: as a decoder's
// limit, it refuses exactly the texts longer than MAX_ENCODED_FIELD_LEN.
inline constexpr std::size_t kMaxEncodedFieldBytes = MAX_ENCODED_FIELD_LEN / 4 * 3;
static_assert(base64_length(kMaxEncodedFieldBytes) == MAX_ENCODED_FIELD_LEN);

}  // namespace encoded_field
}  // namespace vesk_crypto::json
