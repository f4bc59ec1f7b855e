// Fixtures of the crash-consistency test: the long series of database
// operations that a child process runs on two device files in one
// conversation, and the record-level state of a file (every record opened,
// kept as a digest of its plaintext) that the parent compares after each kill.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/seal.h"
#include "ops_fixtures.h"

namespace vesk_durable_test {

// ---- the state of a file, record by record ----

using RecordKey = std::pair<std::string, std::string>;  // (namespace, id)
using FileRecords = std::map<RecordKey, Sha256Digest>;   // digest of each opened plaintext

// The records of both device files.
struct FilesState {
  FileRecords a;
  FileRecords b;
  friend bool operator==(const FilesState&, const FilesState&) = default;
};

// Every record of an open database, opened with its storage key. Sealed bytes
// change on every write (fresh nonces), so records are compared by plaintext.
inline FileRecords stored_records(DeviceDatabase& db) {
  OpenState& state = open_state(db);
  const Bytes identity = state.device.identity().credential;
  FileRecords records;
  for (const RawRow& row : raw_rows(state.connection)) {
    Result<SecretBytes> plaintext = vesk_crypto::open(
        state.storage_key, record_associated_data(identity, row.name_space, row.id), row.value);
    if (!plaintext.ok()) throw std::runtime_error("record (" + row.name_space + ", " + row.id + ") does not open");
    records[{row.name_space, row.id}] = sha256(view_of(*plaintext));
  }
  return records;
}

// One record that differs between two states: its digest on either side
// (nothing where the record is absent).
struct RecordChange {
  RecordKey key;
  std::optional<Sha256Digest> from;
  std::optional<Sha256Digest> to;
};

inline std::vector<RecordChange> record_changes(const FileRecords& from, const FileRecords& to) {
  std::vector<RecordChange> changes;
  for (const auto& [key, digest] : from) {
    const auto found = to.find(key);
    if (found == to.end()) {
      changes.push_back({key, digest, std::nullopt});
    } else if (found->second != digest) {
      changes.push_back({key, digest, found->second});
    }
  }
  for (const auto& [key, digest] : to) {
    if (!from.contains(key)) changes.push_back({key, std::nullopt, digest});
  }
  return changes;
}

inline void apply_changes(FileRecords& records, const std::vector<RecordChange>& changes) {
  for (const RecordChange& change : changes) {
    if (change.to) {
      records[change.key] = *change.to;
    } else {
      records.erase(change.key);
    }
  }
}

// A readable list of the records in which `actual` differs from `expected`.
inline std::string describe_changes(const FileRecords& expected, const FileRecords& actual) {
  const std::vector<RecordChange> changes = record_changes(expected, actual);
  if (changes.empty()) return "  none\n";
  std::string text;
  for (const RecordChange& change : changes) {
    const char* kind = !change.from ? "unexpected" : !change.to ? "missing" : "different";
    text += "  " + std::string(kind) + " (\"" + change.key.first + "\", \"" + change.key.second + "\")\n";
  }
  return text;
}

// ---- the series ----

// A long, repeating series of operations in one conversation of two devices
// A and B, starting where ConversationTest leaves them (epoch 1, cursor 1).
// Cycle n (ten steps) delivers three items in the group's order: A's message
// (sequence 3n + 2), B's message (3n + 3) and a membership change without adds
// or removals (3n + 4), made by A in even cycles and by B in odd ones. The
// receiving device takes each item in before its sender settles it, so a
// sender's outbox or membership record is never needed afterwards.
class CrashSeries {
 public:
  static constexpr std::uint64_t kStepsPerCycle = 10;

  CrashSeries(std::vector<IdentityPin> pins, IdentityPin pin_a, IdentityPin pin_b, std::vector<Recipient> recipients)
      : pins_(std::move(pins)),
        pin_a_(std::move(pin_a)),
        pin_b_(std::move(pin_b)),
        recipients_(std::move(recipients)) {}

  // What step `step` does, for failure messages.
  static std::string step_name(std::uint64_t step) {
    static constexpr const char* kNames[kStepsPerCycle] = {
        "A prepare_message",    "B prepare_message",       "B receive (A's message)", "A receive_own",
        "A receive (B's message)", "B receive_own",        "write_cache",
        "prepare_membership",   "receive (the commit)",    "accept_membership"};
    const std::uint64_t cycle = step / kStepsPerCycle;
    return "step " + std::to_string(step) + " (" + kNames[step % kStepsPerCycle] + ", cycle " +
           std::to_string(cycle) + ")";
  }

  // Runs step `step` on the two databases. `outputs` holds what earlier steps
  // produced (ciphertexts and commits by step); the step's own product is
  // returned (empty when it produces nothing).
  Result<Bytes> run_step(std::uint64_t step, DeviceDatabase& a, DeviceDatabase& b,
                         const std::vector<Bytes>& outputs) const {
    const std::uint64_t cycle = step / kStepsPerCycle;
    const std::uint64_t first = cycle * kStepsPerCycle;  // the cycle's first step
    const std::uint64_t cursor = 1 + 3 * cycle;          // the group's cursor when the cycle starts
    const std::string n = std::to_string(cycle);
    const bool a_changes = cycle % 2 == 0;
    DeviceDatabase& changer = a_changes ? a : b;
    DeviceDatabase& other = a_changes ? b : a;
    const auto product = [&](std::uint64_t offset) -> const Bytes& { return outputs.at(first + offset); };

    switch (step % kStepsPerCycle) {
      case 0:
        return ciphertext_of(a.prepare_message(kGroup, message_context("a" + n), audience(),
                                               body_of("message " + n + " from A"), recipients_));
      case 1:
        return ciphertext_of(b.prepare_message(kGroup, message_context("b" + n), audience(),
                                               body_of("message " + n + " from B"), recipients_));
      case 2:
        return nothing_from(b.receive(kGroup, "a" + n, cursor + 1, product(0), pins_, message_context("a" + n),
                                      pin_a_, std::string(kAccountB)));
      case 3:
        return nothing_from(a.receive_own(kGroup, "a" + n, cursor + 1, product(0)));
      case 4:
        return nothing_from(a.receive(kGroup, "b" + n, cursor + 2, product(1), pins_, message_context("b" + n),
                                      pin_b_, std::string(kAccountA)));
      case 5:
        return nothing_from(b.receive_own(kGroup, "b" + n, cursor + 2, product(1)));
      case 6: {
        // Inserts, replaces and (every fourth cycle) deletes a few "app" records.
        std::optional<SecretBytes> value;
        if (cycle % 4 != 3) value = body_of("note of cycle " + n);
        return nothing_from(changer.write_cache("note-" + std::to_string(cycle % 3), std::move(value)));
      }
      case 7: {
        Result<PreparedMembership> prepared = changer.prepare_membership(kGroup, "m" + n, false, {}, {}, pins_);
        if (!prepared.ok()) return prepared.error();
        return std::move(prepared->commit);
      }
      case 8:
        return nothing_from(
            other.receive(kGroup, "m" + n, cursor + 3, product(7), pins_, std::nullopt, std::nullopt, ""));
      default:
        return nothing_from(changer.accept_membership(kGroup, "m" + n, cursor + 3));
    }
  }

 private:
  static std::vector<std::string> audience() { return {std::string(kAccountA), std::string(kAccountB)}; }

  static Result<Bytes> ciphertext_of(Result<PreparedMessage> prepared) {
    if (!prepared.ok()) return prepared.error();
    return std::move(prepared->ciphertext);
  }

  template <class R>
  static Result<Bytes> nothing_from(const R& result) {
    if (!result.ok()) return result.error();
    return Bytes{};
  }

  std::vector<IdentityPin> pins_;
  IdentityPin pin_a_;
  IdentityPin pin_b_;
  std::vector<Recipient> recipients_;
};

}  // namespace vesk_durable_test
