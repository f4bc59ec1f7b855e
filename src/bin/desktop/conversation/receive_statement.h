// The comparisons between a verified delivery statement and the "receive"
// request that carries it. verify_delivery has already proved who signed the
// statement and that its digests match the delivered bytes; these checks make
// sure it speaks of this installation, conversation, message, sender, kind,
// member list and epoch, so a genuine statement cannot be replayed elsewhere.
// Used only by receive_operation.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

// The digest a statement's "roster" must carry: SHA-256, as 64 lowercase hex
// digits, of the compact JSON array of the listed devices' "id" texts sorted
// bytewise (duplicates kept; read_devices has already refused them).
std::string roster_digest(json::JsonView devices);

// The statement S must describe this delivery, in this order: S's
// "installation" is the request's installation; S's "conversation",
// "client_id" and "kind" equal the payload's; S's "device" equals the
// sender's "id"; S's "roster" is the roster digest of the listed devices.
// CryptoError::Invalid at the first difference.
Status check_statement_matches(json::JsonView statement, const RequestContext& context,
                               json::JsonView payload, json::JsonView sender,
                               json::JsonView devices);

// S's "epoch" as an unsigned integer below 2^53 equal to `epoch`;
// CryptoError::Invalid otherwise (a fraction or a sign included).
Status check_statement_epoch(json::JsonView statement, std::uint64_t epoch);

}  // namespace vesk_crypto::host
