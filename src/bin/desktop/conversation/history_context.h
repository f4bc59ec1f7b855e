// make_context: the Context that a conversation operation's history record
// and recovery envelope are bound to, read from the payload.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "json/view.h"
#include "records/context.h"

namespace vesk_crypto::host {

// {installation, payload "conversation", payload "client_id", revision 0};
// both lowercase UUIDs, else CryptoError::Invalid.
Result<Context> make_context(const RequestContext& context, json::JsonView payload);

}  // namespace vesk_crypto::host
