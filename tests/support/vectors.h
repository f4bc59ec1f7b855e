// Test support for the standards' conformance vectors: loads a JSON vector file
// from the shared reference folder and tracks which fields a test read, so a
// half-checked vector cannot pass silently; hex in both directions.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_test {

using Json = nlohmann::json;

// Path of a vector file under tests/vectors/, e.g. "mls/tree-math.json".
std::string vector_path(const std::string& relative);

// Parses the whole file; fails the test (fatal) if it is missing or malformed.
Json load_json(const std::string& relative);

// Reads a whole file into bytes (empty if missing).
vesk_crypto::Bytes read_file(const std::string& path);

vesk_crypto::Bytes hex_bytes(const std::string& hex);

// Lowercase hex of bytes or of a secret: vector values compare in this form so
// that a mismatch prints readably.
std::string hex(vesk_crypto::ByteView bytes);
std::string hex(const vesk_crypto::SecretBytes& bytes);

// A view of one vector object that records every key read through it. Call
// expect_all_read() at the end of the case: any key never read fails the test.
class TrackedVector {
 public:
  explicit TrackedVector(const Json& object, std::string label = {});

  const Json& at(const std::string& key);
  bool has(const std::string& key) const;
  vesk_crypto::Bytes bytes(const std::string& key);  // a hex string field
  std::uint64_t number(const std::string& key);
  std::string text(const std::string& key);
  // Marks keys as deliberately not checked (say why at the call site).
  void ignore(const std::string& key);
  void expect_all_read() const;
  const std::string& label() const { return label_; }

 private:
  const Json& object_;
  std::string label_;
  std::set<std::string> read_;
};

}  // namespace vesk_test
