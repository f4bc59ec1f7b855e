// DeviceDatabase: the operations that report on the device and its groups and
// sign with its key. None changes the Device or the file.
#include "durable/device_database.h"
#include "durable/open_state.h"
#include "durable/record_io.h"

namespace vesk_crypto::durable {

// This body cannot fail, so the frame never reloads the Device here. A closed or poisoned database
// still refuses with Unavailable through VESK_TRY before the pin is returned.
Result<IdentityPin> DeviceDatabase::identity() {
  IdentityPin pin;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    pin = state.device.identity();
    return ok_status();
  }));
  return pin;
}

// If the Device's lookup fails, for example for a group it does not hold, the body returns that
// error and the frame reloads the Device from the file although nothing changed. The starting 0 is
// then never returned.
Result<std::uint64_t> DeviceDatabase::epoch(ByteView group_id) {
  std::uint64_t epoch = 0;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(epoch, state.device.epoch(group_id));
    return ok_status();
  }));
  return epoch;
}

// The cursor is read from the stored records through read_cursor, not from the Device, so it
// reflects only committed deliveries.
Result<std::uint64_t> DeviceDatabase::cursor(ByteView group_id) {
  std::uint64_t cursor = 0;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(cursor, read_cursor(state, group_id));
    return ok_status();
  }));
  return cursor;
}

Result<std::vector<MemberPair>> DeviceDatabase::roster(ByteView group_id) {
  std::vector<MemberPair> members;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(members, state.device.roster(group_id));
    return ok_status();
  }));
  return members;
}

// The signature is made inside the frame and copied into the local, which leaves the frame only on
// success.
Result<Bytes> DeviceDatabase::sign_action(Bytes action) {
  Bytes signature;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(signature, state.device.sign_recovery_action(action));
    return ok_status();
  }));
  return signature;
}

Result<Bytes> DeviceDatabase::sign_delivery(Bytes statement) {
  Bytes signature;
  VESK_TRY(run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(signature, state.device.sign_delivery(statement));
    return ok_status();
  }));
  return signature;
}

}  // namespace vesk_crypto::durable
