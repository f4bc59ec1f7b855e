// Shared fixtures of the device database tests: a temporary directory per
// test, fresh storage keys, device identity labels of the host's form, and
// helpers that create or open a database file and fail the test on error.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <vector>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "base/bytes.h"
#include "base/random.h"
#include "base/result.h"
#include "base/secret.h"
#include "durable/commit_state.h"
#include "durable/device_database.h"
#include "durable/open_state.h"
#include "durable/record_aad.h"
#include "durable/record_ids.h"
#include "durable/record_io.h"
#include "support/outcome.h"

namespace vesk_crypto::durable {

// The database's insides for tests: its open state (null once closed), its
// frame and its poison flag.
struct DeviceDatabaseTestAccess {
  static OpenState* state(DeviceDatabase& database) { return database.state_.get(); }
  static Status run_frame(DeviceDatabase& database, const std::function<Status(OpenState&)>& body) {
    return database.run_frame(body);
  }
  static bool poisoned(DeviceDatabase& database) {
    std::lock_guard<std::mutex> lock(database.mutex_);
    return database.poisoned_;
  }
};

}  // namespace vesk_crypto::durable

namespace vesk_durable_test {

using namespace vesk_crypto;
using namespace vesk_crypto::durable;
using vesk_test::outcome;

inline Bytes bytes_of(std::string_view text) { return to_bytes(as_bytes(text)); }

// A device identity label as the host builds it:
// "vesk/mls/v1/<installation>/<account>/<id>".
inline std::string device_label(std::string_view installation, std::string_view account, std::string_view id) {
  return "vesk/mls/v1/" + std::string(installation) + "/" + std::string(account) + "/" + std::string(id);
}

// A label with fixed installation and account and the given device id.
inline std::string device_label(std::string_view id) {
  return device_label("0b5e2a64-1c55-4b39-9f0e-4b3f3d7a9c01", "7d0c6f3e-8a2b-4e11-b5d4-2f9a6c1e0b77", id);
}

// 32 fresh random bytes in a wiping buffer.
inline SecretBytes fresh_key() {
  SecretBytes key(32);
  if (!random_fill(key.data(), key.size()).ok()) throw std::runtime_error("random_fill failed");
  return key;
}

inline SecretBytes copy_key(const SecretBytes& key) { return SecretBytes(key.begin(), key.end()); }

using vesk_test::ok_or_throw;
using vesk_test::value_or_throw;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the fixture ends.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("vesk-durable-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) break;
      if (error) throw std::runtime_error("cannot create " + path_.string() + ": " + error.message());
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

// One device's database file: its path, identity label and storage key, and
// helpers to create and reopen it.
struct DeviceFile {
  std::filesystem::path path;
  std::string identity;
  SecretBytes key = fresh_key();

  std::unique_ptr<DeviceDatabase> create() const {
    return value_or_throw(DeviceDatabase::open(path, identity, copy_key(key), true), "create " + identity);
  }
  std::unique_ptr<DeviceDatabase> open() const {
    return value_or_throw(DeviceDatabase::open(path, identity, copy_key(key), false), "open " + identity);
  }
  Result<std::unique_ptr<DeviceDatabase>> try_open() const {
    return DeviceDatabase::open(path, identity, copy_key(key), false);
  }
};

// A test with its own temporary directory and a helper that names device
// files inside it.
class DurableTest : public ::testing::Test {
 protected:
  // A device file named after `id` (not yet created).
  DeviceFile device_file(std::string_view id) const {
    DeviceFile file;
    file.path = dir_.file(std::string(id) + ".sqlite");
    file.identity = device_label(id);
    return file;
  }

  TempDir dir_;
};

// The open state of a database that must be open.
inline OpenState& open_state(DeviceDatabase& database) {
  OpenState* state = DeviceDatabaseTestAccess::state(database);
  if (state == nullptr) throw std::runtime_error("the database is closed");
  return *state;
}

inline bool is_closed(DeviceDatabase& database) { return DeviceDatabaseTestAccess::state(database) == nullptr; }

// One row of the table as stored (value still sealed).
struct RawRow {
  std::string name_space;
  std::string id;
  Bytes value;
  friend bool operator==(const RawRow&, const RawRow&) = default;
};

// Runs one SQL text on a connection; a failure ends the test.
inline void run_sql(sqlite3* connection, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : "?";
    sqlite3_free(message);
    throw std::runtime_error("sql failed: " + text + " in " + sql);
  }
}

// Every row, ordered by namespace and id.
inline std::vector<RawRow> raw_rows(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "SELECT namespace,id,value FROM records ORDER BY namespace,id", -1, &statement,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw std::runtime_error("cannot list rows");
  }
  std::vector<RawRow> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    RawRow row;
    row.name_space.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    row.id.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                  static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
    const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 2));
    row.value.assign(value, value + sqlite3_column_bytes(statement, 2));
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

// A plain connection to a database file that no DeviceDatabase holds, for
// looking at or tampering with its rows; closed when the object ends.
class RawFile {
 public:
  explicit RawFile(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(connection_);
      throw std::runtime_error("cannot open " + path.string());
    }
  }
  ~RawFile() { sqlite3_close_v2(connection_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  sqlite3* connection() const { return connection_; }
  std::vector<RawRow> rows() const { return raw_rows(connection_); }
  void run(const std::string& sql) const { run_sql(connection_, sql); }

 private:
  sqlite3* connection_ = nullptr;
};

// The storage key of a device file as a Key32.
inline Key32 key32_of(const SecretBytes& key) {
  Key32 out;
  if (!Key32::from_view(view_of(key), out)) throw std::runtime_error("not a 32-byte key");
  return out;
}

}  // namespace vesk_durable_test
