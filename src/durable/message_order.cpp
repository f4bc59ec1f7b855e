/*
 * Checks a group's delivery cursor and builds the write that stores a new one in the sealed
 * "cursor" record.
 */
#include "durable/message_order.h"

#include <string>

#include "durable/delivery_order.h"
#include "durable/record_ids.h"
#include "durable/record_io.h"

namespace vesk_crypto::durable {

Status require_next(OpenState& state, ByteView group_id, std::uint64_t sequence) {
  VESK_ASSIGN_OR_RETURN(const std::uint64_t cursor, read_cursor(state, group_id));
  // A group with no cursor record reads as 0, so follows also decides the first sequence a group
  // accepts.
  if (!follows(cursor, sequence)) return CryptoError::Unavailable;  // out of sequence
  return ok_status();
}

RecordWrite cursor_write(ByteView group_id, std::uint64_t sequence) {
  // Plain decimal digits, e.g. 42 becomes "42", which read_cursor parses back as one whole JSON
  // integer.
  const std::string digits = std::to_string(sequence);
  return RecordWrite{"cursor", cursor_record_id(group_id), secret_copy(as_bytes(digits))};
}

}  // namespace vesk_crypto::durable
