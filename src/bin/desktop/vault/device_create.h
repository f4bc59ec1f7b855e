// create_device_files: the two files of "openMessagingDevice" with create,
// made so that a request interrupted at any point (killed, or failed on a
// full disk) can be repeated and then succeeds, while a device that exists
// whole is never created again.
//
// The database file is reserved first (an empty file, mode 0600, that this
// request holds locked until it ends), then the vault is created, then the
// device is committed into the database file. A private database file that
// is empty, or holds the table without a row, and that no running request
// holds, therefore marks a create that did not finish; the repeated request
// finishes it, taking the vault left by the interrupted one when it opens
// under the request's storage key. A second create of the same device at
// the same time waits for the first and then finds the device whole. A
// database that exists whole, or anything else at its name, gives
// CryptoError::Unavailable before anything is written; a vault file that
// exists beside no unfinished database (or does not open under the key)
// gives CryptoError::Unavailable and the reservation made by this request is
// removed again.
#pragma once

#include <memory>
#include <utility>

#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "client/recovery_vault.h"
#include "durable/device_database.h"

namespace vesk_crypto::host {

struct DeviceFiles {
  client::RecoveryVault vault;
  std::unique_ptr<durable::DeviceDatabase> database;
};

Result<DeviceFiles> create_device_files(const RequestContext& context);

}  // namespace vesk_crypto::host
