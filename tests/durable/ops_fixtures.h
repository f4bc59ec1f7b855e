// Fixtures of the message and membership operation tests: a conversation of two
// device files (A created the group with B's key package, B joined from the
// Welcome, A accepted its own commit: both at epoch 1 with cursor 1), message
// contexts and recovery recipients, and raw views of a file (its bytes, the
// ids of one namespace, one opened record) for checks that the operations
// themselves cannot make.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "durable/durable_fixtures.h"
#include "durable/metadata.h"
#include "durable/pending_records.h"
#include "recovery/recovery_key.h"

namespace vesk_durable_test {

inline const Bytes kGroup = bytes_of("vesk/0b5e2a64/conversation");
inline constexpr std::string_view kAccountA = "account-a";
inline constexpr std::string_view kAccountB = "account-b";

inline Context message_context(std::string_view client_id, std::uint64_t revision = 1) {
  return Context{"0b5e2a64", "conversation", std::string(client_id), revision};
}

inline SecretBytes body_of(std::string_view text) { return secret_copy(as_bytes(text)); }
inline std::string text_of_secret(const SecretBytes& bytes) { return std::string(text_of(bytes)); }
inline std::string text_of_bytes(ByteView bytes) { return std::string(as_text(bytes)); }

// A recovery key whose seed is 32 copies of `fill`.
inline recovery::RecoveryKey recovery_key(std::string key_id, std::uint8_t fill) {
  Key32 seed;
  std::fill(seed.data(), seed.data() + Key32::kSize, fill);
  return value_or_throw(recovery::RecoveryKey::from_seed(std::move(key_id), seed), "recovery key");
}

inline std::vector<Recipient> recipients_of(const std::vector<const recovery::RecoveryKey*>& keys) {
  std::vector<Recipient> recipients;
  for (const auto* key : keys) recipients.push_back(value_or_throw(key->recipient(), "recipient"));
  return recipients;
}

inline IdentityPin pin_of(DeviceDatabase& db) { return value_or_throw(db.identity(), "identity"); }

inline std::vector<IdentityPin> pins_of(std::initializer_list<DeviceDatabase*> devices) {
  std::vector<IdentityPin> pins;
  for (DeviceDatabase* db : devices) pins.push_back(pin_of(*db));
  return pins;
}

inline MemberPair pair_of(DeviceDatabase& db) {
  IdentityPin pin = pin_of(db);
  return MemberPair{pin.credential, pin.signing_key};
}

// One fresh key package of `db` with the identity it must carry.
inline PinnedPackage package_of(DeviceDatabase& db) {
  std::vector<Bytes> packages = value_or_throw(db.key_packages(1), "key_packages");
  IdentityPin pin = pin_of(db);
  return PinnedPackage{std::move(packages.front()), pin.credential, pin.signing_key};
}

inline std::string record_id(ByteView group_id, std::string_view key) {
  return value_or_throw(group_record_id(group_id, key), "group_record_id");
}

// The whole file, for "left as it was" checks. Every commit reseals the
// metadata record, so any committed transaction changes these bytes.
inline Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Raw views of an open database through its open state, for checks that the
// operations themselves cannot make (namespaces "meta", "mls", "cursor").

// The opened plaintext of one record, nothing when it is absent.
inline std::optional<std::string> stored_text(DeviceDatabase& db, std::string_view name_space, std::string_view id) {
  auto text = value_or_throw(read_record(open_state(db), name_space, id), "read_record");
  if (!text) return std::nullopt;
  return text_of_secret(*text);
}

// The ids of one namespace, ascending.
inline std::set<std::string> stored_ids(DeviceDatabase& db, std::string_view name_space) {
  std::set<std::string> ids;
  for (const RawRow& row : raw_rows(open_state(db).connection)) {
    if (row.name_space == name_space) ids.insert(row.id);
  }
  return ids;
}

// The group ids of the metadata record.
inline std::vector<Bytes> metadata_groups(DeviceDatabase& db) {
  const std::optional<std::string> text = stored_text(db, "meta", "device");
  if (!text) throw std::runtime_error("no metadata record");
  return value_or_throw(Metadata::from_json(as_bytes(*text)), "metadata").groups;
}

// Stores `plaintext` at (namespace, id) sealed as the database seals it,
// outside any operation.
inline void put_record(DeviceDatabase& db, std::string_view name_space, std::string_view id,
                       std::string_view plaintext) {
  OpenState& state = open_state(db);
  ok_or_throw(write_record(state.connection, state.storage_key, state.device.identity().credential, name_space, id,
                           as_bytes(plaintext)),
              "write_record");
}

// Two device files in one conversation: after SetUp, A created kGroup with B's
// key package (membership client id "bootstrap"), B joined from the Welcome
// with cursor 1 and A accepted its own commit as sequence 1. Both are at epoch
// 1 with cursor 1. A's account is kAccountA, B's kAccountB.
class ConversationTest : public DurableTest {
 protected:
  void SetUp() override {
    file_a_ = device_file("device-a");
    file_b_ = device_file("device-b");
    a_ = file_a_.create();
    b_ = file_b_.create();
    const PreparedMembership added = value_or_throw(
        a_->prepare_membership(kGroup, "bootstrap", true, {package_of(*b_)}, {}, pins()), "bootstrap");
    ASSERT_TRUE(added.welcome.has_value());
    ok_or_throw(b_->join(kGroup, *added.welcome, pins(), 1), "join");
    ok_or_throw(a_->accept_membership(kGroup, "bootstrap", 1), "accept bootstrap");
  }

  std::vector<IdentityPin> pins() { return pins_of({a_.get(), b_.get()}); }

  // A prepares `body` under `client_id` for both accounts.
  PreparedMessage send_from_a(std::string_view client_id, std::string_view body) {
    return value_or_throw(a_->prepare_message(kGroup, message_context(client_id), audience(), body_of(body),
                                              recipients_of({&custodian_})),
                          "prepare_message");
  }

  std::vector<std::string> audience() const { return {std::string(kAccountA), std::string(kAccountB)}; }

  // B takes in A's message at `sequence`.
  Result<std::optional<SecretBytes>> b_receives(std::string_view client_id, std::uint64_t sequence,
                                                const Bytes& ciphertext) {
    return b_->receive(kGroup, std::string(client_id), sequence, ciphertext, pins(), message_context(client_id),
                       pin_of(*a_), std::string(kAccountB));
  }

  // Releases both databases and opens their files again.
  void reopen() {
    a_.reset();
    b_.reset();
    a_ = file_a_.open();
    b_ = file_b_.open();
  }

  const recovery::RecoveryKey custodian_ = recovery_key("custodian-1", 0x11);
  DeviceFile file_a_;
  DeviceFile file_b_;
  std::unique_ptr<DeviceDatabase> a_;
  std::unique_ptr<DeviceDatabase> b_;
};

}  // namespace vesk_durable_test
