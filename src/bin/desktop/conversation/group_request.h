// What the group path (conversation.h) hands to the conversation operations
// that move messages and members: "send", "membership" and "receive" get a
// GroupRequest and the EnrolledDevices of the devices list, "import" only a
// GroupRequest. The group path has checked the group id, and for the first
// three the devices list and its enrolled pins, before any of them runs.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "bin/desktop/request/request_context.h"
#include "bin/desktop/conversation/trusted_keys.h"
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

}  // namespace vesk_crypto::host
