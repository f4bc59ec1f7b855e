// "send": one outgoing message, encrypted for the group and, in the same step,
// for the company recovery keys this device trusts. The group's members must
// be exactly the enrolled listed devices and the front end's "keys" exactly
// the stored trusted keys, so that nobody is added to either audience behind
// the user's back.
#pragma once

#include "base/result.h"
#include "bin/desktop/conversation/group_request.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_send(const GroupRequest& request, const EnrolledDevices& enrolled);

}  // namespace vesk_crypto::host
