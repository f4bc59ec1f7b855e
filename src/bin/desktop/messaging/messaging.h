// dispatch_messaging: the "messagingCommand" method. Opens the request's device
// database before it reads anything of the payload, reads "operation" and runs
// it: the device-record operations itself, every other name on the group path
// (conversation.h). Returns the operation's JSON value; dispatch_method writes
// it as compact JSON text inside the reply's "result".
//
// The device-record operations work on the device itself rather than on one
// conversation: the front end's cache records and settled pending entries
// (cache_operations.h), the device's signatures (signing_operations.h), the
// trusted company keys (trust_operations.h), key packages
// (package_operations.h) and attachments (attachments.h). Each reads its
// members from the "payload" and returns the JSON value of the reply, or the
// CryptoError of the first failed check or callee.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/request/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

// "messagingCommand": hands the request's "payload" to dispatch_messaging and
// returns the operation's value, to be written as a JSON string holding its
// compact text.
Result<ReplyValue> messaging_command(const RequestContext& context, json::JsonView request);

Result<json::JsonValue> dispatch_messaging(const RequestContext& context, json::JsonView payload);

}  // namespace vesk_crypto::host
