// dispatch_method: the top-level switch of the request protocol, called once
// per request whose envelope passed, with the request's context and the whole
// parsed request line. Returns the method's JSON value or its CryptoError.
//
// No method is served yet: every request is answered as an unknown method
// (CryptoError::Invalid).
#pragma once

#include "base/result.h"
#include "bin/desktop/request_context.h"
#include "json/value.h"

namespace vesk_crypto::host {

Result<json::JsonValue> dispatch_method(const RequestContext& context, const json::JsonValue& request);

}  // namespace vesk_crypto::host
