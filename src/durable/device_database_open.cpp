// DeviceDatabase::open and DeviceDatabase::create: taking the request's turn
// at a device's database file, then opening or finishing it; the
// reservation of a database file before a create.
#include <sqlite3.h>

#include "base/new_files.h"
#include "durable/commit_state.h"
#include "durable/connection.h"
#include "durable/database_reservation.h"
#include "durable/device_database.h"
#include "durable/file_system.h"
#include "durable/load_device.h"
#include "durable/open_state.h"

namespace vesk_crypto::durable {

namespace {

using Spot = DatabaseReservation::Spot;

// How often a reservation looks at the name again when another request
// made or removed a file there meanwhile.
constexpr int kReserveLookups = 4;

// The device, made new and committed, or loaded from the file.
// The caller hands the state its turn once it stands.
Result<std::unique_ptr<OpenState>> open_device(Connection connection, std::unique_ptr<LockWait> lock_wait,
                                               const std::string& identity, const Key32& key, bool create) {
  const Bytes identity_bytes = to_bytes(as_bytes(identity));
  if (!create) {
    VESK_ASSIGN_OR_RETURN(Device loaded, load_device(connection.get(), key, identity_bytes));
    return std::make_unique<OpenState>(std::move(connection), std::move(lock_wait), std::move(loaded), key);
  }
  VESK_ASSIGN_OR_RETURN(Device made, Device::create(identity_bytes));
  auto state = std::make_unique<OpenState>(std::move(connection), std::move(lock_wait), std::move(made), key);
  // Every storage entry of the new device and the metadata record.
  VESK_TRY(commit_new_device(*state));  // releasing the state closes the connection
  return state;
}

// What the file at `name` holds, read through a connection of its own.
Result<FileContents> contents_of(const std::string& name, LockWait& lock_wait) {
  VESK_ASSIGN_OR_RETURN(const Connection connection, open_connection(name, lock_wait));
  return read_contents(connection.get());
}

// SQLite rolls a hot journal back into the database at its first read. A
// journal that is not a regular file of this program's user, that others
// can write or that has a second name, was not left by this program: it is
// not let near the device. A cheap first look at the name; the journal
// guard checks the file SQLite actually opens (journal_guard.h).
bool journal_is_ours(const std::string& name) { return is_absent_or_ours(name + "-journal"); }

// A name not opened as a file: empty, or SQLite's in-memory database.
bool names_no_file(const std::string& name) { return name.empty() || name == ":memory:"; }

// The lock refusal every request answers when another held the file for the
// whole budget: SQLITE_BUSY in the refusal record, code Invalid.
DetailedError busy() { return DetailedError{CryptoError::Invalid, SQLITE_BUSY}; }

// An existing regular file at `name` (not followed), once this request holds
// its turn: unfinished and private, it is the create's to finish.
Spot judge_existing(const std::string& name, const FileTurn& turn, LockWait& lock_wait) {
  // A create killed while this request waited for its turn may have left the
  // file a second name since: under the turn, that name goes too.
  if (has_further_names(turn.fd())) remove_stale_temporaries(name, turn.fd());
  if (!is_private_file(turn.fd()) || !journal_is_ours(name)) return Spot::Taken;
  const Result<FileContents> contents = contents_of(name, lock_wait);
  return contents.ok() && is_unfinished(*contents) ? Spot::Unfinished : Spot::Taken;
}

}  // namespace

DatabaseReservation::DatabaseReservation(Spot spot, std::string name, FileTurn turn,
                                         std::unique_ptr<LockWait> lock_wait)
    : spot_(spot), name_(std::move(name)), turn_(std::move(turn)), lock_wait_(std::move(lock_wait)) {}

// A file this reservation made, still unfinished and still at its name, is
// removed with its journal while the turn is held; a device committed all
// the same stays.
DatabaseReservation::~DatabaseReservation() {
  if (spot_ != Spot::Made || keep_ || !turn_.held() || !names_open_file(name_, turn_.fd(), false)) return;
  LockWait lock_wait;
  const Result<FileContents> left = contents_of(name_, lock_wait);
  if (left.ok() && !is_unfinished(*left)) return;
  if (journal_is_ours(name_)) remove_file(name_ + "-journal");
  remove_file(name_);
}

Status DatabaseReservation::usable() const {
  switch (spot_) {
    case Spot::Made:
    case Spot::Unfinished:
      return ok_status();
    case Spot::Taken:
      return CryptoError::Unavailable;
    case Spot::Busy:
      return busy();
    case Spot::Failed:
      break;
  }
  return CryptoError::Invalid;
}

DatabaseReservation DeviceDatabase::reserve_for_create(const std::filesystem::path& path) {
  const std::string& name = path.native();
  auto lock_wait = std::make_unique<LockWait>();
  const auto reservation = [&](Spot spot, FileTurn turn = {}) {
    return DatabaseReservation(spot, name, std::move(turn), std::move(lock_wait));
  };
  if (names_no_file(name)) return reservation(Spot::Taken);
  if (name.find('\0') != std::string::npos) return reservation(Spot::Failed);
  // The temporary names of the file that killed requests left (where no
  // unnamed file could be used: one killed between linking its temporary
  // name and removing it left a second name of the file, one killed before
  // the link a file of its own) go at every open and create, refused or
  // not, before the first check (to a create, a second name makes the file
  // look shared). Only abandoned temporaries of this user go (new_files.h);
  // a running request's are locked. This request holds nothing of the file
  // yet: no turn that would hide a stale second name, no SQLite lock that a
  // look at a temporary could drop.
  remove_stale_temporaries(name);
  for (int lookup = 0; lookup < kReserveLookups; ++lookup) {
    switch (entry_kind(name)) {
      case PathKind::Other:
        return reservation(Spot::Taken);
      case PathKind::Nothing: {
        bool exists = false;
        FileTurn made(create_locked_private_file(name, exists));
        if (made.held()) return reservation(Spot::Made, std::move(made));
        if (!exists) return reservation(Spot::Failed);
        continue;  // another request made it just now: wait for its turn
      }
      case PathKind::Regular: {
        FileTurn turn;
        switch (wait_for_turn(name, false, *lock_wait, turn)) {
          case TurnWait::Taken: {
            const Spot spot = judge_existing(name, turn, *lock_wait);
            return reservation(spot, spot == Spot::Unfinished ? std::move(turn) : FileTurn{});
          }
          case TurnWait::Missing:
            continue;  // its maker gave it up
          case TurnWait::Busy:
            return reservation(Spot::Busy);
          case TurnWait::Failed:
            return reservation(Spot::Failed);
        }
      }
    }
  }
  return reservation(Spot::Taken);
}

Result<std::unique_ptr<DeviceDatabase>> DeviceDatabase::open(std::filesystem::path path, std::string identity,
                                                             SecretBytes storage_key, bool create) {
  if (create) {
    // The key is checked first, as below, and wiped when this call ends.
    if (storage_key.size() != Key32::kSize) return CryptoError::Invalid;
    DatabaseReservation reservation = reserve_for_create(path);
    return DeviceDatabase::create(reservation, std::move(identity), std::move(storage_key));
  }
  // The key argument is a wiping buffer: it is overwritten (its whole
  // capacity) when it is released at the end of this call, on every path.
  Key32 key;
  if (!Key32::from_view(view_of(storage_key), key)) return CryptoError::Invalid;
  const std::string& name = path.native();
  if (names_no_file(name)) return CryptoError::Unavailable;
  remove_stale_temporaries(name);  // as a create does (reserve_for_create)
  // A regular file, links followed; anything else (a FIFO would stall every
  // read) counts as nothing readable.
  if (path_kind(name) != PathKind::Regular) return CryptoError::Unavailable;

  auto lock_wait = std::make_unique<LockWait>();
  FileTurn turn;
  switch (wait_for_turn(name, true, *lock_wait, turn)) {
    case TurnWait::Taken:
      break;
    case TurnWait::Missing:
      return CryptoError::Unavailable;
    case TurnWait::Busy:
      return busy();
    case TurnWait::Failed:
      return CryptoError::Invalid;
  }
  if (!journal_is_ours(name)) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(Connection connection, open_connection(name, *lock_wait));
  // The contents decide before anything in the file changes: a file that is
  // not ours is left exactly as it was.
  VESK_ASSIGN_OR_RETURN(const FileContents contents, read_contents(connection.get()));
  if (contents == FileContents::NoTable) return CryptoError::Invalid;
  // An unfinished create's file holds no device.
  if (is_unfinished(contents)) return CryptoError::Unavailable;
  VESK_TRY(apply_schema(connection.get()));
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<OpenState> state,
                        open_device(std::move(connection), std::move(lock_wait), identity, key, false));
  state->turn = std::move(turn);
  return std::unique_ptr<DeviceDatabase>(new DeviceDatabase(std::move(state)));
}

Result<std::unique_ptr<DeviceDatabase>> DeviceDatabase::create(DatabaseReservation& reservation,
                                                               std::string identity, SecretBytes storage_key) {
  VESK_TRY(reservation.usable());
  Key32 key;
  if (!Key32::from_view(view_of(storage_key), key)) return CryptoError::Invalid;
  // The file is private to this request's turn from here on; a failure
  // leaves it to the reservation, which removes it when it made it.
  const std::string& name = reservation.name_;
  if (!journal_is_ours(name)) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(Connection connection, open_connection(name, *reservation.lock_wait_));
  VESK_ASSIGN_OR_RETURN(const FileContents contents, read_contents(connection.get()));
  if (!is_unfinished(contents)) return CryptoError::Unavailable;
  // The first write opens the journal: a refused one answers Unavailable.
  VESK_TRY(apply_schema(connection.get()));
  // A failure here closes the connection before the reservation lets go.
  VESK_ASSIGN_OR_RETURN(std::unique_ptr<OpenState> state,
                        open_device(std::move(connection), std::move(reservation.lock_wait_), identity, key, true));
  state->turn = std::move(reservation.turn_);
  return std::unique_ptr<DeviceDatabase>(new DeviceDatabase(std::move(state)));
}

DeviceDatabase::DeviceDatabase(std::unique_ptr<OpenState> state) : state_(std::move(state)) {}

// Releasing the open state closes the connection, then gives up the turn,
// and wipes the key copy.
DeviceDatabase::~DeviceDatabase() = default;

}  // namespace vesk_crypto::durable
