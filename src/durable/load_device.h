// private to src/durable
// load_device: the Device rebuilt from a device database file.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "device/device.h"

struct sqlite3;

namespace vesk_crypto::durable {

// The Device rebuilt from the "meta" and "mls" records.
//   CryptoError::Invalid: SQLite failure, a record that does not open, an "mls"
//     id that is not canonical base64, a "meta" row other than "device", a
//     metadata record that is not Metadata JSON;
//   CryptoError::Unavailable: no metadata record;
//   CryptoError::Unverified: metadata version not 1 or another identity;
//   then Device::from_snapshot's code.
Result<Device> load_device(sqlite3* connection, const Key32& storage_key, ByteView identity);

}  // namespace vesk_crypto::durable
