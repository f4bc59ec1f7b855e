// dispatch_method: the top-level switch of the request protocol, called once
// per request whose envelope passed, with the request's context and the whole
// parsed request line. Returns the method's value (reply.h) or its CryptoError.
//
// "method" must be a non-empty JSON string naming one of the nine methods,
// byte for byte (a name in other letter case is unknown); anything else is
// CryptoError::Invalid. The methods live beside it: vault_methods.h,
// backup_methods.h, custodian_methods.h and messaging.h.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "bin/desktop/request/reply.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<ReplyValue> dispatch_method(const RequestContext& context, json::JsonView request);

}  // namespace vesk_crypto::host
