// private to src/durable
// The ids of the records the system makes itself: a group's cursor id and
// the group-scoped record id.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace vesk_crypto::durable {

inline constexpr std::size_t kMaxGroupRecordPart = 128;

// The "cursor" record id of a group: the padded standard base64 of its id.
std::string cursor_record_id(ByteView group_id);

// The compact JSON array [base64 of the group id, key]; each part 1 to 128
// bytes, else CryptoError::Invalid.
Result<std::string> group_record_id(ByteView group_id, std::string_view key);

}  // namespace vesk_crypto::durable
