// bench_durable: the device database against files on disk (synchronous=FULL,
// the database's own settings).
//
//   open:    DeviceDatabase::open (load every record + rebuild the Device) of a
//            file holding 1, 10 and 100 groups;
//   prepare: DeviceDatabase::prepare_message on a warm file, next to its floor;
//   receive: DeviceDatabase::receive of the other member's message, next to
//            its floor;
//   bytes written per sent message: the rows one prepare_message writes
//            (ids and sealed values) and what the process wrote to storage.
//
// A floor is one SQLite transaction on a copy of the same file, with the same
// settings, that writes as many rows of the same ids and value sizes as the
// operation wrote (and deletes as many), measured in the same run. The rows
// an operation writes are found by comparing the table before and after one
// calibration call (every write reseals, so each written value changes). A row
// the operation replaced is replaced by every floor run; a row it added (the
// records of a new message) is added afresh by every run, under an id of the
// same length made unique by the run's number, so that the floor's table grows
// as the device's does.
//
// Usage: bench_durable [messages [directory]]; defaults 10 and the system's
// temporary directory. Keep the directory on the disk being measured.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/random.h"
#include "bench_support.h"
#include "durable/device_database.h"
#include "recovery/recovery_key.h"
#include "table_rows.h"

namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::durable;
using vesk_bench::check;
using vesk_bench::Clock;
using vesk_bench::fail;
using vesk_bench::milliseconds_since;
using vesk_bench::added_key;
using vesk_bench::RowChanges;
using vesk_bench::RowKey;
using vesk_bench::WrittenRow;
using vesk_bench::changes_between;
using vesk_bench::raw_connection;
using vesk_bench::raw_exec;
using vesk_bench::read_rows;
using vesk_bench::Rows;

namespace fs = std::filesystem;

const Bytes kGroup = to_bytes(as_bytes("vesk/bench/conversation"));

SecretBytes fresh_key() {
  SecretBytes key(32);
  check(random_fill(key.data(), key.size()), "random key");
  return key;
}

// One device file: path, identity label and storage key.
struct BenchFile {
  fs::path path;
  std::string identity;
  SecretBytes key = fresh_key();

  std::unique_ptr<DeviceDatabase> open(bool create) const {
    return check(DeviceDatabase::open(path, identity, SecretBytes(key.begin(), key.end()), create), "open");
  }
};

BenchFile bench_file(const fs::path& dir, const std::string& name) {
  return BenchFile{dir / (name + ".sqlite"), "vesk/mls/v1/bench/" + name + "/device", fresh_key()};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---- the floor ----

// A copy of a device file on which one transaction writes the same rows as an
// operation did: same pragmas, same statements, same ids and value sizes.
class Floor {
 public:
  Floor(const fs::path& source, const fs::path& copy, RowChanges changes) : changes_(std::move(changes)) {
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    connection_ = raw_connection(copy);
    raw_exec(connection_,
             "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
             "PRAGMA secure_delete=ON;");
    begin_ = prepare("BEGIN DEFERRED");
    commit_ = prepare("COMMIT");
    upsert_ = prepare(
        "INSERT INTO records(namespace,id,value) VALUES(?,?,?) ON CONFLICT(namespace,id) DO UPDATE SET "
        "value=excluded.value");
    delete_ = prepare("DELETE FROM records WHERE namespace=? AND id=?");
  }
  ~Floor() {
    for (sqlite3_stmt* statement : {begin_, commit_, upsert_, delete_}) sqlite3_finalize(statement);
    sqlite3_close_v2(connection_);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  // One transaction; returns its milliseconds. Values are fresh random bytes,
  // as resealed values are; deleted rows are deleted and put back by turns so
  // that every run deletes something that exists.
  double run() {
    ++runs_;
    std::vector<std::pair<RowKey, Bytes>> rows;
    for (const WrittenRow& row : changes_.written) {
      Bytes value(row.size);
      check(random_fill(value.data(), value.size()), "random value");
      rows.emplace_back(row.added ? added_key(row.key, runs_) : row.key, std::move(value));
    }
    const Clock::time_point start = Clock::now();
    finish(begin_);
    for (const auto& [key, value] : rows) upsert(key, value);
    for (const RowKey& key : changes_.deleted) {
      if (deleted_) {
        upsert(key, rows.empty() ? Bytes(64) : rows.front().second);
      } else {
        remove(key);
      }
    }
    finish(commit_);
    deleted_ = !deleted_;
    return milliseconds_since(start);
  }

 private:
  // The statements are prepared once, as the database keeps its own.
  void upsert(const RowKey& key, const Bytes& value) {
    bind_key(upsert_, key);
    sqlite3_bind_blob(upsert_, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    finish(upsert_);
  }
  void remove(const RowKey& key) {
    bind_key(delete_, key);
    finish(delete_);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) != SQLITE_OK) fail("floor prepare");
    return statement;
  }
  static void bind_key(sqlite3_stmt* statement, const RowKey& key) {
    sqlite3_bind_text(statement, 1, key.first.data(), static_cast<int>(key.first.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, key.second.data(), static_cast<int>(key.second.size()), SQLITE_STATIC);
  }
  static void finish(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) fail("floor step");
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }

  RowChanges changes_;
  sqlite3* connection_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  bool deleted_ = false;
  std::size_t runs_ = 0;
};

// Bytes this process has caused to be written to storage (Linux); -1 elsewhere.
long long storage_write_bytes() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "write_bytes:") return value;
  }
  return -1;
}

// ---- scenarios ----

void bench_open(const fs::path& dir) {
  std::printf("open (load + rebuild), median of 5:\n");
  for (const int groups : {1, 10, 100}) {
    const BenchFile file = bench_file(dir, "open-" + std::to_string(groups));
    {
      auto db = file.open(true);
      const IdentityPin self = check(db->identity(), "identity");
      for (int i = 0; i < groups; ++i) {
        const Bytes group = to_bytes(as_bytes("vesk/bench/group-" + std::to_string(i)));
        check(db->prepare_membership(group, "start", true, {}, {}, {self}), "bootstrap");
      }
    }
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
      const Clock::time_point start = Clock::now();
      auto db = file.open(false);
      times.push_back(milliseconds_since(start));
    }
    std::printf("  %3d groups: %8.2f ms  (file %ju bytes)\n", groups, median(times),
                static_cast<std::uintmax_t>(fs::file_size(file.path)));
  }
}

struct Pair {
  BenchFile a;
  BenchFile b;
  std::unique_ptr<DeviceDatabase> da;
  std::unique_ptr<DeviceDatabase> db;
  recovery::RecoveryKey custodian;
  std::uint64_t sequence = 1;  // the last sequence both have taken in
  // Read once, so that the timed calls measure the operations alone.
  std::vector<IdentityPin> pin_list;
  Recipient recipient;

  std::vector<IdentityPin> pins() { return {check(da->identity(), "identity"), check(db->identity(), "identity")}; }
  Context context(const std::string& client_id) const { return Context{"bench", "conversation", client_id, 1}; }

  PreparedMessage prepare(const std::string& client_id) {
    return check(da->prepare_message(kGroup, context(client_id), {"account-a", "account-b"},
                                     secret_copy(as_bytes("a message of an ordinary length, some sixty bytes.")),
                                     {recipient}),
                 "prepare_message");
  }
  void receive(const std::string& client_id, const PreparedMessage& message) {
    check(db->receive(kGroup, client_id, sequence, message.ciphertext, pin_list, context(client_id), pin_list[0],
                      "account-b"),
          "receive");
  }
  void release() {
    da.reset();
    db.reset();
  }
  void reopen() {
    da = a.open(false);
    db = b.open(false);
  }
};

Pair make_pair(const fs::path& dir) {
  Key32 seed;
  std::fill(seed.data(), seed.data() + Key32::kSize, 0x5a);
  Pair pair{bench_file(dir, "a"), bench_file(dir, "b"), nullptr, nullptr,
            check(recovery::RecoveryKey::from_seed("custodian", seed), "recovery key")};
  pair.da = pair.a.open(true);
  pair.db = pair.b.open(true);
  const IdentityPin b_pin = check(pair.db->identity(), "identity");
  const std::vector<Bytes> packages = check(pair.db->key_packages(1), "key_packages");
  const PreparedMembership added = check(
      pair.da->prepare_membership(kGroup, "bootstrap", true,
                                  {PinnedPackage{packages[0], b_pin.credential, b_pin.signing_key}}, {}, pair.pins()),
      "bootstrap");
  check(pair.db->join(kGroup, *added.welcome, pair.pins(), 1), "join");
  check(pair.da->accept_membership(kGroup, "bootstrap", 1), "accept");
  pair.pin_list = pair.pins();
  pair.recipient = check(pair.custodian.recipient(), "recipient");
  return pair;
}

void print_row(const char* name, double operation, double floor) {
  std::printf("  %-16s %8.2f ms   floor %8.2f ms   ratio %5.2f (target <= 1.30)\n", name, operation, floor,
              operation / floor);
}

void bench_messages(const fs::path& dir, int messages) {
  Pair pair = make_pair(dir);

  // Calibration: the rows one prepare_message and one receive write.
  pair.release();
  const Rows a_before = read_rows(pair.a.path);
  const Rows b_before = read_rows(pair.b.path);
  pair.reopen();
  const long long io_before = storage_write_bytes();
  const PreparedMessage first = pair.prepare("calibrate");
  const long long io_after = storage_write_bytes();
  ++pair.sequence;
  pair.receive("calibrate", first);
  pair.release();
  const RowChanges prepare_rows = changes_between(a_before, read_rows(pair.a.path));
  const RowChanges receive_rows = changes_between(b_before, read_rows(pair.b.path));
  Floor prepare_floor(pair.a.path, dir / "floor-prepare.sqlite", prepare_rows);
  Floor receive_floor(pair.b.path, dir / "floor-receive.sqlite", receive_rows);
  pair.reopen();

  // Warm: the files are open and the first operation has run; time the rest.
  std::vector<double> prepare_times, receive_times, prepare_floors, receive_floors;
  std::vector<PreparedMessage> sent;
  for (int i = 0; i < messages; ++i) {
    const std::string client_id = "m" + std::to_string(i);
    Clock::time_point start = Clock::now();
    sent.push_back(pair.prepare(client_id));
    prepare_times.push_back(milliseconds_since(start));
    prepare_floors.push_back(prepare_floor.run());
  }
  for (int i = 0; i < messages; ++i) {
    ++pair.sequence;
    const Clock::time_point start = Clock::now();
    pair.receive("m" + std::to_string(i), sent[static_cast<std::size_t>(i)]);
    receive_times.push_back(milliseconds_since(start));
    receive_floors.push_back(receive_floor.run());
  }

  std::printf("messages on a warm file, median of %d:\n", messages);
  print_row("prepare_message", median(prepare_times), median(prepare_floors));
  print_row("receive", median(receive_times), median(receive_floors));
  std::printf("bytes written per sent message:\n");
  std::printf("  rows: %zu written (%zu of them new), %zu deleted; ids + sealed values %zu bytes\n",
              prepare_rows.written.size(), prepare_rows.added_count(), prepare_rows.deleted.size(),
              prepare_rows.written_bytes());
  if (io_before >= 0 && io_after >= 0) {
    std::printf("  storage writes of the process (database pages and journal): %lld bytes\n", io_after - io_before);
  }
  std::printf("  (receive: %zu rows written (%zu of them new), %zu bytes)\n", receive_rows.written.size(),
              receive_rows.added_count(), receive_rows.written_bytes());
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path dir = base / ("bench_durable-" + std::to_string(static_cast<long long>(Clock::now().time_since_epoch().count())));
  fs::create_directories(dir);
  bench_open(dir);
  bench_messages(dir, messages);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
