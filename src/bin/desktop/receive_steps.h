// The steps of "receive" that stand on their own: the checks that tie a
// signed delivery statement to the request, and giving up the device's own
// pending membership changes of a conversation when another device's commit
// or bootstrap arrives. Used only by receive_operation.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "bin/desktop/request_context.h"
#include "durable/device_database.h"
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

// Gives up every own pending membership change of the group: each is
// discarded, then its "request:<client id>" app record and the
// conversation's "membership-intent:<conversation>" app record are deleted.
// All "membership" records are looked at, a page of 100 at a time, each page
// starting after the last id of the one before. The first failure is
// returned; changes given up before it stay given up.
Status give_up_own_changes(durable::DeviceDatabase& database, ByteView group_id, std::string_view conversation);

}  // namespace vesk_crypto::host
