// DatabaseReservation: a create's hold on a device's database file, taken
// before anything else of the device is written, and kept until the device
// is committed into the file (DeviceDatabase::create) or the create gives up.
//
// While it is held, the file carries this request's turn (FileTurn): a
// second create or open of the same device waits for it, and then finds the
// device whole, or nothing when this create gave up. A file made by the
// reservation appears under its name already locked, so no other request
// ever takes it for the leftover of an interrupted create. Releasing a
// reservation that made its file and never finished it removes the file
// again (only its maker ever does), unless it was told to keep it.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "durable/file_turn.h"
#include "durable/lock_wait.h"

namespace vesk_crypto::durable {

class DeviceDatabase;

class DatabaseReservation {
 public:
  enum class Spot {
    Made,        // this request made the empty file
    Unfinished,  // a private file left by an interrupted create, now this request's
    Taken,       // anything else is at the name: a device, a foreign or planted file, a link
    Busy,        // another request held the file for the whole lock-wait budget
    Failed,      // the file could not be made or opened
  };

  DatabaseReservation(DatabaseReservation&&) noexcept = default;
  DatabaseReservation& operator=(DatabaseReservation&&) = delete;
  DatabaseReservation(const DatabaseReservation&) = delete;
  DatabaseReservation& operator=(const DatabaseReservation&) = delete;
  ~DatabaseReservation();

  Spot spot() const { return spot_; }
  // Keeps the file made here even when the create then fails: once the
  // vault beside it is written, the unfinished file tells the next create
  // to finish this one with that vault.
  void keep_unfinished() { keep_ = true; }
  // Ok for Made and Unfinished; else the code a create answers:
  // Taken CryptoError::Unavailable, Busy and Failed CryptoError::Invalid.
  Status usable() const;

 private:
  friend class DeviceDatabase;
  DatabaseReservation(Spot spot, std::string name, FileTurn turn, std::unique_ptr<LockWait> lock_wait);

  Spot spot_;
  bool keep_ = false;
  std::string name_;
  FileTurn turn_;                         // released last: after any connection to the file
  std::unique_ptr<LockWait> lock_wait_;   // the request's lock-wait budget, handed to its connection
};

}  // namespace vesk_crypto::durable
