/*
 * Both functions defer to to_lower_hex; append_hex renders one byte as a one-byte view, so 0xA7
 * appends "a7".
 */
#include "recovery/hex.h"

#include "base/digest.h"

namespace vesk_crypto::recovery {

void append_hex(std::string& out, std::uint8_t byte) { out += to_lower_hex(ByteView(&byte, 1)); }

std::string to_hex(ByteView bytes) { return to_lower_hex(bytes); }

}  // namespace vesk_crypto::recovery
