// The conversation operations that move messages and members: "send" and
// "membership", "receive", and "import" (history rewrapped by a custodian's
// vault). Called by the group path (conversation.h) once the group id, and for
// the first three the devices list and its enrolled pins, have been checked.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "bin/desktop/request_context.h"
#include "bin/desktop/trusted_keys.h"
#include "durable/device_database.h"
#include "json/value.h"
#include "records/identity_pin.h"

namespace vesk_crypto::host {

// What the group path hands over, with the request's trusted keys (read at
// most once per request).
struct GroupRequest {
  const RequestContext& context;
  durable::DeviceDatabase& database;
  TrustedKeyList& trusted_keys;
  json::JsonView payload;
  Bytes group_id;
};

// The devices list as read_devices checked it and the pins P of its entries,
// in list order.
struct EnrolledDevices {
  json::JsonView devices;
  std::vector<IdentityPin> pins;
};

Result<json::JsonValue> serve_send(const GroupRequest& request, const EnrolledDevices& enrolled);
Result<json::JsonValue> serve_membership(const GroupRequest& request, const EnrolledDevices& enrolled);
Result<json::JsonValue> serve_receive(const GroupRequest& request, const EnrolledDevices& enrolled);
Result<json::JsonValue> serve_import(const GroupRequest& request);

}  // namespace vesk_crypto::host
