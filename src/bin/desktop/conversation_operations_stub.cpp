// Placeholder until sending, membership changes, receiving and importing are
// served: each answers like an unknown operation.
#include "bin/desktop/conversation_operations.h"

namespace vesk_crypto::host {

Result<json::JsonValue> serve_send(const GroupRequest&, const EnrolledDevices&) { return CryptoError::Invalid; }
Result<json::JsonValue> serve_membership(const GroupRequest&, const EnrolledDevices&) { return CryptoError::Invalid; }
Result<json::JsonValue> serve_receive(const GroupRequest&, const EnrolledDevices&) { return CryptoError::Invalid; }
Result<json::JsonValue> serve_import(const GroupRequest&) { return CryptoError::Invalid; }

}  // namespace vesk_crypto::host
