// "receive": the next delivery of a conversation in its delivery order. A
// delivery is an MLS message (application message or commit) with an
// optional welcome, described by a delivery statement that the sending device
// signed. The statement must be signed by an enrolled device and describe
// exactly this delivery, conversation and devices list, and the delivery must
// come in order; only then is it handed to the database: joining from the
// welcome, taking in another device's message or commit, accepting this
// device's own membership change, or settling its own message.
//
// Steps up to the order check change nothing. Giving up own changes and the
// final database operation commit their own transactions, so own changes
// given up stay given up when the final operation fails.
#pragma once

#include "base/result.h"
#include "bin/desktop/conversation/group_request.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_receive(const GroupRequest& request, const EnrolledDevices& enrolled);

}  // namespace vesk_crypto::host
