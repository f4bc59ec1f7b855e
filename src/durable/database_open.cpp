// DeviceDatabase::open: creating or opening a device's database file, and
// releasing it.
#include <sqlite3.h>

#include "durable/device_database.h"
#include "durable/file_system.h"
#include "durable/record_store.h"
#include "durable/sqlite_statement.h"

namespace vesk_crypto::durable {

namespace {

constexpr std::string_view kSchemaBatch =
    "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; "
    "CREATE TABLE IF NOT EXISTS records(namespace TEXT NOT NULL,id TEXT NOT NULL,value BLOB NOT NULL,PRIMARY "
    "KEY(namespace,id));";

constexpr int kBusyTimeoutMs = 5'000;

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, plus SQLITE_OPEN_CREATE when
// creating; never SQLITE_OPEN_URI, so "file:..." is an ordinary file name.
int open_flags(bool create) {
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
}

// The name handed to SQLite. SQLite libraries built with URI names switched on
// for every connection (SQLITE_USE_URI) read "file:..." as a URI even without
// SQLITE_OPEN_URI; such a name is always relative, and "./" in front of it
// names the same file while no longer looking like a URI.
std::string sqlite_file_name(const std::string& name) {
  if (name.starts_with("file:")) return "./" + name;
  return name;
}

// Steps 5 and 6: the connection with its settings and the schema batch. The
// connection is closed again on failure.
Result<sqlite3*> open_connection(const std::string& name, bool create) {
  sqlite3* connection = nullptr;
  const std::string file_name = sqlite_file_name(name);
  if (sqlite3_open_v2(file_name.c_str(), &connection, open_flags(create), nullptr) != SQLITE_OK) {
    (void)sqlite3_close_v2(connection);  // SQLite may hand out a handle even on failure
    return CryptoError::Invalid;
  }
  sqlite3_extended_result_codes(connection, 1);
  sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  if (!execute_batch(connection, kSchemaBatch).ok()) {
    (void)sqlite3_close_v2(connection);
    return CryptoError::Invalid;
  }
  return connection;
}

// Step 7: the device, made new and committed, or loaded from the file. The
// connection is owned from here on and closed on failure.
Result<std::unique_ptr<OpenState>> open_device(sqlite3* connection, const std::string& identity, const Key32& key,
                                               bool create) {
  const Bytes identity_bytes = to_bytes(as_bytes(identity));
  if (!create) {
    Result<Device> loaded = load_device(connection, key, identity_bytes);
    if (!loaded.ok()) {
      (void)sqlite3_close_v2(connection);
      return loaded.error();
    }
    return std::make_unique<OpenState>(connection, std::move(loaded).value(), key);
  }
  Result<Device> made = Device::create(identity_bytes);
  if (!made.ok()) {
    (void)sqlite3_close_v2(connection);
    return made.error();
  }
  auto state = std::make_unique<OpenState>(connection, std::move(made).value(), key);
  // Every storage entry of the new device and the metadata record.
  VESK_TRY(commit_state(*state, std::nullopt, {}));  // releasing the state closes the connection
  return state;
}

}  // namespace

Result<std::unique_ptr<DeviceDatabase>> DeviceDatabase::open(std::filesystem::path path, std::string identity,
                                                             SecretBytes storage_key, bool create) {
  // The key argument is a wiping buffer: it is overwritten (its whole
  // capacity) when it is released at the end of this call, on every path.
  // Step 1: the storage key is exactly 32 bytes.
  Key32 key;
  if (!Key32::from_view(view_of(storage_key), key)) return CryptoError::Invalid;
  // Step 2: a file must be named; SQLite's in-memory name is no file.
  const std::string& name = path.native();
  if (name.empty() || name == ":memory:") return CryptoError::Unavailable;
  // Step 3: creating needs an empty spot, opening something readable.
  const bool readable = path_metadata_readable(name);
  if (create && readable) return CryptoError::Unavailable;
  if (!create && !readable) return CryptoError::Unavailable;
  // Step 4: the name must survive as a C string.
  if (name.find('\0') != std::string::npos) return CryptoError::Invalid;

  // A create that fails from here on removes the file it made, and SQLite's
  // journal beside it, so that the device can be created again. Only when
  // nothing at all (not even a dangling link) was at the path beforehand.
  const bool remove_on_failure = create && !path_entry_exists(name);
  const auto undo_create = [&] {
    if (!remove_on_failure) return;
    remove_file(name + "-journal");
    remove_file(name);
  };

  Result<sqlite3*> connection = open_connection(name, create);
  if (!connection.ok()) {
    undo_create();
    return connection.error();
  }
  Result<std::unique_ptr<OpenState>> state = open_device(*connection, identity, key, create);
  if (!state.ok()) {
    undo_create();  // the connection is closed by now
    return state.error();
  }
  return std::unique_ptr<DeviceDatabase>(new DeviceDatabase(std::move(state).value()));
}

DeviceDatabase::DeviceDatabase(std::unique_ptr<OpenState> state) : state_(std::move(state)) {}

// Releasing the open state closes the connection and wipes the key copy.
DeviceDatabase::~DeviceDatabase() = default;

}  // namespace vesk_crypto::durable
