#include "bin/desktop/vault/device_create.h"

#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/file_io.h"

namespace vesk_crypto::host {

namespace {

using durable::DatabaseReservation;
using durable::DeviceDatabase;

// The vault of an unfinished create: the one it left, when it opens under the
// request's key, or a new one when it left none. (Reading or writing the
// vault removes the temporary names a killed vault write left.)
Result<client::RecoveryVault> vault_to_finish(const RequestContext& context) {
  if (!name_exists(device_file_text(context, ".sealed"))) return open_vault(context, true);
  Result<client::RecoveryVault> left = open_vault(context, false);
  if (!left.ok()) return CryptoError::Unavailable;  // a vault file exists, not this request's
  return left;
}

// Nothing is written for a create that cannot succeed: a whole device, or
// anything else at the database's name, answers before the vault step.
Status reservation_status(const DatabaseReservation& reservation) {
  if (reservation.spot() == DatabaseReservation::Spot::Failed) return CryptoError::Unavailable;
  return reservation.usable();
}

}  // namespace

Result<DeviceFiles> create_device_files(const RequestContext& context) {
  DatabaseReservation reservation = DeviceDatabase::reserve_for_create(device_file_text(context, ".sqlite"));
  VESK_TRY(reservation_status(reservation));
  // On any failure from here on the reservation removes the file it made.
  VESK_ASSIGN_OR_RETURN(client::RecoveryVault vault,
                        reservation.spot() == DatabaseReservation::Spot::Unfinished ? vault_to_finish(context)
                                                                                    : open_vault(context, true));
  // A vault created here stays when the database step fails, and so does
  // the unfinished database file: together they let the next create finish.
  reservation.keep_unfinished();
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<DeviceDatabase> database, create_database(context, reservation));
  return DeviceFiles{std::move(vault), std::move(database)};
}

}  // namespace vesk_crypto::host
