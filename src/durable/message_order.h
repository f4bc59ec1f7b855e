// private to src/durable
// Delivery order of a group: the cursor checks and the cursor record that
// receive, receive_own and accept_membership share, by the rule of
// delivery_order.h.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "durable/commit_state.h"
#include "durable/open_state.h"

namespace vesk_crypto::durable {

// Reads the group's cursor (its failure code is returned) and refuses a
// sequence that does not follow it with CryptoError::Unavailable.
Status require_next(OpenState& state, ByteView group_id, std::uint64_t sequence);

// The commit write that stores `sequence` as the group's cursor: the
// number as JSON decimal digits under the cursor record id.
RecordWrite cursor_write(ByteView group_id, std::uint64_t sequence);

}  // namespace vesk_crypto::durable
