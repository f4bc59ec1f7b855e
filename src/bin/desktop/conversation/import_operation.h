// "import": a signed history record that this device did not receive through
// the conversation's group, delivered by way of company recovery. A custodian
// approved the recovery (an approval signed with a company key), the
// custodian's vault re-encrypted the archived record for this device's
// recovery key and signed a transfer binding the approval to the archive and
// to the new envelope. The approval must name exactly this installation,
// user, device and keys and be signed by a company key this device trusts;
// the transfer must be signed by the same key over exactly this envelope.
// Only then is the envelope opened with this device's vault and the record
// stored as history of the conversation.
//
// Every step before the final database call only reads; the import is one
// transaction. No devices list is read and no group is needed.
#pragma once

#include "base/result.h"
#include "bin/desktop/conversation/group_request.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_import(const GroupRequest& request);

}  // namespace vesk_crypto::host
