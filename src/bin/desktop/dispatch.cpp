#include "bin/desktop/dispatch.h"

namespace vesk_crypto::host {

Result<json::JsonValue> dispatch_method(const RequestContext& /*context*/, const json::JsonValue& /*request*/) {
  // The methods are not served yet: answered like an unknown method.
  return CryptoError::Invalid;
}

}  // namespace vesk_crypto::host
