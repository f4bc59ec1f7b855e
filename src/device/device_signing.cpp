// device_signing.cpp: the device's signatures over the system's own signed
// formats, made by the signing cores of src/recovery/ and src/delivery/ with
// this device's Ed25519 key and identity.
#include <utility>

#include "delivery/delivery_statement.h"
#include "device/device.h"
#include "recovery/history_signing.h"
#include "recovery/recovery_action.h"

namespace vesk_crypto {

Result<SignedRecord> Device::sign_history(Context context, std::vector<std::string> audience, ByteView body) const {
  // The expanded key when it belongs to the seed (it always should); the seed
  // otherwise, as the MLS layer's signing does.
  if (!signer_.signing_key.empty() && signer_.signing_key.expands(signer_.private_key)) {
    return recovery::sign_history_record(signer_.signing_key, identity(), std::move(context), std::move(audience),
                                         body);
  }
  return recovery::sign_history_record(signer_.private_key, identity(), std::move(context), std::move(audience), body);
}

Result<Bytes> Device::sign_recovery_action(ByteView payload) const {
  return recovery::sign_recovery_action(signer_.private_key, payload);
}

Result<Bytes> Device::sign_delivery(ByteView payload) const {
  return delivery::sign_statement(signer_.private_key, identity_, payload);
}

}  // namespace vesk_crypto
