// Delivery order of a group: the cursor checks and the cursor record that
// receive, receive_own and accept_membership share.
//
// A group's cursor is the sequence number of the last message or commit the
// device took in (0 while none is stored); only cursor + 1 comes next. A
// cursor at the largest 64-bit value has no next number: nothing is taken in
// after it, rather than letting the count wrap to 0.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "durable/record_store.h"

namespace vesk_crypto::durable {

// True when `sequence` is the number that follows `cursor`.
bool follows(std::uint64_t cursor, std::uint64_t sequence);

// Reads the group's cursor (its failure code is returned) and refuses a
// sequence that does not follow it with CryptoError::Unavailable.
Status require_next(OpenState& state, ByteView group_id, std::uint64_t sequence);

// The commit write that stores `sequence` as the group's cursor: the
// number as JSON decimal digits under the cursor record id.
RecordWrite cursor_write(ByteView group_id, std::uint64_t sequence);

}  // namespace vesk_crypto::durable
