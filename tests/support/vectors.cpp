/*
 * Backs the vector tests with file paths under VESK_VECTORS_DIR, whole-file reading, hex decoding
 * and TrackedVector. Every typed getter of TrackedVector goes through at(), so each key read lands
 * in read_. A test reads its fields, ignores the rest by name, then calls expect_all_read, which
 * fails once for each key left unread.
 */
#include "support/vectors.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "base/digest.h"

namespace vesk_test {

std::string vector_path(const std::string& relative) { return std::string(VESK_VECTORS_DIR) + "/" + relative; }

Json load_json(const std::string& relative) {
  std::ifstream in(vector_path(relative));
  if (!in) {
    // A missing file records a failure but lets the test go on with a null Json.
    ADD_FAILURE() << "vector file missing: " << vector_path(relative);
    return Json();
  }
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

vesk_crypto::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return vesk_crypto::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

vesk_crypto::Bytes hex_bytes(const std::string& hex) {
  auto bytes = vesk_crypto::from_hex(hex);
  // Non-fatal: bad hex yields empty bytes, and only the first 40 characters go into the message.
  EXPECT_TRUE(bytes.has_value()) << "bad hex in vector: " << hex.substr(0, 40);
  return bytes.value_or(vesk_crypto::Bytes{});
}

std::string hex(vesk_crypto::ByteView bytes) { return vesk_crypto::to_lower_hex(bytes); }

std::string hex(const vesk_crypto::SecretBytes& bytes) { return vesk_crypto::to_lower_hex(vesk_crypto::view_of(bytes)); }

TrackedVector::TrackedVector(const Json& object, std::string label) : object_(object), label_(std::move(label)) {}

const Json& TrackedVector::at(const std::string& key) {
  // The key is recorded before the lookup, so it counts as read even when at() throws for an
  // absent key.
  read_.insert(key);
  return object_.at(key);
}

bool TrackedVector::has(const std::string& key) const { return object_.contains(key); }

vesk_crypto::Bytes TrackedVector::bytes(const std::string& key) { return hex_bytes(at(key).get<std::string>()); }

std::uint64_t TrackedVector::number(const std::string& key) { return at(key).get<std::uint64_t>(); }

std::string TrackedVector::text(const std::string& key) { return at(key).get<std::string>(); }

void TrackedVector::ignore(const std::string& key) { read_.insert(key); }

void TrackedVector::expect_all_read() const {
  for (auto it = object_.begin(); it != object_.end(); ++it) {
    EXPECT_TRUE(read_.count(it.key()) != 0) << label_ << ": vector field '" << it.key() << "' was never checked";
  }
}

}  // namespace vesk_test
