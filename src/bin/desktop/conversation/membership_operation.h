// "membership": a commit that makes the group's membership equal to the
// listed devices. Listed devices with a key package in "packages" are added,
// members the list no longer names are removed, and when the device holds no
// group for the conversation it creates one first (a bootstrap change).
#pragma once

#include "base/result.h"
#include "bin/desktop/conversation/group_request.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_membership(const GroupRequest& request, const EnrolledDevices& enrolled);

}  // namespace vesk_crypto::host
