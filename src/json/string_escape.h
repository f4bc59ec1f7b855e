// append_json_string: writes a JSON string literal with the one escaping used
// by every JSON text this program writes (records and host replies alike):
//
//   0x22 (quotation mark)            \"
//   0x5C (backslash)                 \\ (two backslashes)
//   0x08 0x09 0x0A 0x0C 0x0D         \b \t \n \f \r
//   any other byte below 0x20        \u00 and two lowercase hexadecimal digits
//   every other byte                 unchanged (the solidus, 0x7F and all bytes
//                                    of multi-byte UTF-8 characters included)
//
// The record texts are signed and hashed byte for byte, so this table is part
// of their format. The bytes are copied as given; callers pass valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto::json {

void append_json_string(SecretBytes& out, std::string_view text);
// The same into a buffer of public text (associated data, ids).
void append_json_string(Bytes& out, std::string_view text);

// The length of the longest prefix of `text` without a byte that the table
// escapes; runs of such bytes are copied whole. Reads eight bytes at a time.
std::size_t escape_free_run(std::string_view text);

// The escape of one byte that the table escapes, written at `out` (room for
// six characters): its length, 2 or 6.
std::size_t escape_sequence(std::uint8_t byte, char* out);

}  // namespace vesk_crypto::json
