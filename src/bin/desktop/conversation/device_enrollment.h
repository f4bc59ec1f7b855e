// verify_enrollment: the proof that a device named by the front end was
// enrolled with the approval of a company key this device trusts. The approval
// is a recovery action "approved" by that key; it must name this very device,
// user, installation and keys, and the device's credential must be the
// identity label such a device carries. The checks come in a fixed order
// where the order decides which code a bad entry sees.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "bin/desktop/conversation/trusted_keys.h"
#include "durable/device_database.h"
#include "json/value.h"
#include "records/identity_pin.h"

namespace vesk_crypto::host {

// The enrolled pin of one device entry whose approval checks out, against the
// request's trusted keys (read once per request however many entries ask).
Result<IdentityPin> verify_enrollment(const RequestContext& context, TrustedKeyList& trusted_keys,
                                      json::JsonView entry);
// The same for a single entry, reading the trusted keys itself.
Result<IdentityPin> verify_enrollment(const RequestContext& context, durable::DeviceDatabase& database,
                                      json::JsonView entry);

}  // namespace vesk_crypto::host
