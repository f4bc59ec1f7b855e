// DeviceDatabase: the lasting store of one device. One SQLite file whose single
// table `records` holds every durable piece of the device's state as a sealed
// key-value record (namespace, id, sealed value), together with the Device it
// rebuilds from the "meta" and "mls" records.
//
// Ownership: a DeviceDatabase owns its SQLite connection, its Device and a copy
// of the storage key (wiped when the database is released or closed). The host
// opens one per request and releases it when the request ends.
//
// The operation frame (every operation except open): the checks an operation
// makes on its arguments before it takes the lock fail with their own code and
// change nothing; a closed database or a poisoned mutex gives
// CryptoError::Unavailable; any failure after that rebuilds the Device from the
// file (dropping whatever the operation changed in memory) and closes the
// database for good when that rebuild fails. The operation's own code is
// returned either way. Every change to the file is one SQLite transaction.
//
// Delivery order: every group has a cursor, the sequence number of the last
// message or commit of that group the device took in (0 while none is stored).
// receive, receive_own and accept_membership take only cursor + 1; join sets
// the first cursor of a group entered by Welcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "device/pinned_package.h"
#include "device/pins.h"
#include "durable/database_reservation.h"
#include "durable/prepared_packets.h"
#include "records/context.h"
#include "records/identity_pin.h"
#include "records/recipient.h"

namespace vesk_crypto::durable {

struct OpenState;  // connection, Device, storage key (durable/open_state.h)

// One record handed out by DeviceDatabase::list_cache.
struct CacheEntry {
  std::string id;
  Bytes value;  // the plaintext exactly as stored
};

class DeviceDatabase {
 public:
  // Namespaces the front end may read and list (and, for "app", write).
  static constexpr std::size_t kMaxAppId = 512;
  static constexpr std::size_t kMaxAppValue = 524'288;
  static constexpr std::uint32_t kMaxListLimit = 100;
  static constexpr std::uint32_t kMaxKeyPackages = 50;

  // Opens (create false) or creates (create true) the database file at `path`
  // for the device whose identity label is `identity`. Every open first takes
  // the request's turn at the file (file_turn.h): another program's request
  // on the same file is waited for, within the request's lock-wait budget
  // (lock_wait.h). Creating is reserve_for_create then create. Opening, the
  // first failing step deciding the code:
  //   storage key not 32 bytes: CryptoError::Invalid;
  //   path empty or ":memory:", or no regular file there (links followed):
  //     CryptoError::Unavailable;
  //   another request holds the file for the whole budget: CryptoError::Invalid;
  //   a journal beside the file that is not a regular file of this program's
  //     user, or that others can write: CryptoError::Unavailable, both files
  //     left untouched;
  //   SQLite cannot open or read it: CryptoError::Invalid; a database without
  //     the "records" table: CryptoError::Invalid, and the file of an
  //     unfinished create: CryptoError::Unavailable, both left untouched;
  //   the schema batch fails: CryptoError::Invalid; then load_device's code.
  // The storage key argument is wiped on every path.
  static Result<std::unique_ptr<DeviceDatabase>> open(std::filesystem::path path, std::string identity,
                                                      SecretBytes storage_key, bool create);

  // Before a device's vault and database are created in one request: takes
  // the request's hold on the database file, waiting for another request's
  // turn at it. With nothing at `path` it makes the empty file (mode 0600),
  // so that a create interrupted at any later point leaves a file that says
  // so. Changes no existing file. See database_reservation.h for the spots.
  static DatabaseReservation reserve_for_create(const std::filesystem::path& path);

  // Commits a new device into the reserved file, or finishes the file of an
  // interrupted create: the reservation's usable() code when it holds no
  // file; storage key not 32 bytes: CryptoError::Invalid; a journal that is
  // not this program's: CryptoError::Unavailable; SQLite cannot open or read
  // the file, or the schema batch fails: CryptoError::Invalid; then
  // Device::create's code or the first commit's code. On failure the
  // reservation keeps the file, and removes it when it made it.
  static Result<std::unique_ptr<DeviceDatabase>> create(DatabaseReservation& reservation, std::string identity,
                                                        SecretBytes storage_key);

  ~DeviceDatabase();
  DeviceDatabase(const DeviceDatabase&) = delete;
  DeviceDatabase& operator=(const DeviceDatabase&) = delete;

  // --- device, cache and signing operations ---
  Result<IdentityPin> identity();
  Result<std::uint64_t> epoch(ByteView group_id);
  Result<std::uint64_t> cursor(ByteView group_id);
  Result<std::vector<MemberPair>> roster(ByteView group_id);
  Result<Bytes> sign_action(Bytes action);
  Result<Bytes> sign_delivery(Bytes statement);
  // Namespace one of "app", "outbox", "history", "pending", "membership".
  Result<std::optional<Bytes>> read_cache(std::string name_space, std::string id);
  // Namespace as above, then limit 1 to 100; ids greater than `after`, ascending.
  Result<std::vector<CacheEntry>> list_cache(std::string name_space, std::string after, std::uint32_t limit);
  // "app" only: id 1 to 512 bytes, value at most 524,288 bytes; no value deletes.
  Status write_cache(std::string id, std::optional<SecretBytes> value);
  // Deletes ("pending", id); a missing record is no failure.
  Status applied(std::string id);

  // --- outgoing and incoming messages ---
  Result<PreparedMessage> prepare_message(Bytes group_id, Context context, std::vector<std::string> audience,
                                          SecretBytes body, std::vector<Recipient> recipients);
  // An application message gives the sender's SignedRecord JSON text; a commit
  // gives nothing. `context` and `sender` are absent for a commit.
  Result<std::optional<SecretBytes>> receive(Bytes group_id, std::string client_id, std::uint64_t sequence,
                                             Bytes message, std::vector<IdentityPin> pins,
                                             std::optional<Context> context, std::optional<IdentityPin> sender,
                                             std::string account_id);
  // The stored SignedRecord JSON text of the device's own message.
  Result<Bytes> receive_own(Bytes group_id, std::string client_id, std::uint64_t sequence, Bytes ciphertext);
  Status import_history(Bytes group_id, Context context, IdentityPin sender, std::string account_id,
                        SecretBytes record, std::uint64_t sequence);

  // --- membership changes, joining and key packages ---
  Result<std::vector<Bytes>> key_packages(std::uint32_t count);
  Result<PreparedMembership> prepare_membership(Bytes group_id, std::string client_id, bool bootstrap,
                                                std::vector<PinnedPackage> adds, std::vector<MemberPair> removals,
                                                std::vector<IdentityPin> pins);
  Status accept_membership(Bytes group_id, std::string client_id, std::uint64_t sequence);
  Status discard_membership(Bytes group_id, std::string client_id);
  Status join(Bytes group_id, Bytes welcome, std::vector<IdentityPin> pins, std::uint64_t cursor);

 private:
  // Tests reach the open state and the frame through this (tests/durable).
  friend struct DeviceDatabaseTestAccess;

  explicit DeviceDatabase(std::unique_ptr<OpenState> state);

  // The operation frame around one operation's body (the checks before the
  // lock are the caller's): lock; closed or poisoned gives
  // CryptoError::Unavailable; a failing body reloads the Device from the file
  // and closes the database when that fails; the body's code is returned.
  // Results leave the body through variables it captures.
  Status run_frame(const std::function<Status(OpenState&)>& body);

  std::mutex mutex_;
  bool poisoned_ = false;
  std::unique_ptr<OpenState> state_;  // null once closed
};

}  // namespace vesk_crypto::durable
