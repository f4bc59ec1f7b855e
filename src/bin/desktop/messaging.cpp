#include "bin/desktop/messaging.h"

namespace vesk_crypto::host {

Result<json::JsonValue> messaging_command(const RequestContext& /*context*/, const json::JsonValue& /*request*/) {
  return CryptoError::Invalid;
}

// Not served yet: answered like an unknown method.
Result<json::JsonValue> dispatch_messaging(const RequestContext& /*context*/, const json::JsonValue& /*payload*/) {
  return CryptoError::Invalid;
}

}  // namespace vesk_crypto::host
