// DeviceDatabase::open: creating or opening a device's database file, and
// releasing it; the reservation of a database file before a create.
#include <sqlite3.h>

#include "durable/commit_state.h"
#include "durable/connection.h"
#include "durable/device_database.h"
#include "durable/file_system.h"
#include "durable/load_device.h"
#include "durable/open_state.h"

namespace vesk_crypto::durable {

namespace {

// The device, made new and committed, or loaded from the file.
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
Result<FileContents> contents_of(const std::string& name) {
  LockWait lock_wait;
  VESK_ASSIGN_OR_RETURN(const Connection connection, open_connection(name, false, lock_wait));
  return read_contents(connection.get());
}

// A journal beside the file that is not a regular file would stall or break
// SQLite's check for a hot journal.
bool journal_in_the_way(const std::string& name) { return path_kind(name + "-journal") == PathKind::Other; }

}  // namespace

Result<std::unique_ptr<DeviceDatabase>> DeviceDatabase::open(std::filesystem::path path, std::string identity,
                                                             SecretBytes storage_key, bool create) {
  // The key argument is a wiping buffer: it is overwritten (its whole
  // capacity) when it is released at the end of this call, on every path.
  Key32 key;
  if (!Key32::from_view(view_of(storage_key), key)) return CryptoError::Invalid;
  // A file must be named; SQLite's in-memory name is no file.
  const std::string& name = path.native();
  if (name.empty() || name == ":memory:") return CryptoError::Unavailable;
  // Creating needs an empty spot (not even a dangling link: nothing is made
  // through a link), or a regular file left by an interrupted create, which
  // is finished. Opening needs a regular file, links followed; anything else
  // (a FIFO would stall every read) counts as nothing readable.
  if (create && entry_kind(name) == PathKind::Other) return CryptoError::Unavailable;
  if (!create && path_kind(name) != PathKind::Regular) return CryptoError::Unavailable;
  const bool finishing = create && entry_kind(name) == PathKind::Regular;
  // The name must survive as a C string.
  if (name.find('\0') != std::string::npos) return CryptoError::Invalid;
  if (journal_in_the_way(name)) return CryptoError::Unavailable;

  // The file is made here, mode 0600, before SQLite sees it. A create that
  // fails from here on removes it again, with the journal beside it, unless
  // the device was committed all the same (a failure after the commit point).
  const bool made_here = create && !finishing;
  if (made_here && !create_private_file(name)) return CryptoError::Invalid;
  const auto undo_create = [&] {
    if (!made_here) return;
    const Result<FileContents> left = contents_of(name);
    if (left.ok() && !is_unfinished(*left)) return;
    remove_file(name + "-journal");
    remove_file(name);
  };
  const auto fail = [&](CryptoError error) -> Result<std::unique_ptr<DeviceDatabase>> {
    undo_create();
    return error;
  };

  auto lock_wait = std::make_unique<LockWait>();
  Result<Connection> connection = open_connection(name, create, *lock_wait);
  if (!connection.ok()) return fail(connection.error());
  // The contents decide before anything in the file changes: a file that is
  // not ours is left exactly as it was.
  const Result<FileContents> contents = read_contents(connection->get());
  if (finishing && (!contents.ok() || !is_unfinished(*contents))) return CryptoError::Unavailable;
  if (!contents.ok()) return fail(contents.error());
  if (!create && *contents == FileContents::NoTable) return CryptoError::Invalid;
  // An empty file left by an interrupted create holds no device.
  if (!create && *contents == FileContents::Empty) return CryptoError::Unavailable;
  if (!apply_schema(connection->get()).ok()) return fail(CryptoError::Invalid);

  Result<std::unique_ptr<OpenState>> state =
      open_device(std::move(connection).value(), std::move(lock_wait), identity, key, create);
  if (!state.ok()) return fail(state.error());  // the connection is closed by now
  return std::unique_ptr<DeviceDatabase>(new DeviceDatabase(std::move(state).value()));
}

DeviceDatabase::CreateSpot DeviceDatabase::reserve_for_create(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name == ":memory:") return CreateSpot::Taken;
  switch (entry_kind(name)) {
    case PathKind::Nothing:
      return create_private_file(name) ? CreateSpot::Made : CreateSpot::Taken;
    case PathKind::Regular: {
      if (journal_in_the_way(name)) return CreateSpot::Taken;
      const Result<FileContents> contents = contents_of(name);
      return contents.ok() && is_unfinished(*contents) ? CreateSpot::Unfinished : CreateSpot::Taken;
    }
    case PathKind::Other:
      break;
  }
  return CreateSpot::Taken;
}

void DeviceDatabase::release_reservation(const std::filesystem::path& path) {
  if (is_empty_regular_file(path.native())) remove_file(path.native());
}

DeviceDatabase::DeviceDatabase(std::unique_ptr<OpenState> state) : state_(std::move(state)) {}

// Releasing the open state closes the connection and wipes the key copy.
DeviceDatabase::~DeviceDatabase() = default;

}  // namespace vesk_crypto::durable
