// Statement: a delivery statement, written by the front end; the core signs
// and verifies it and nothing in this program writes one. Fifteen fields in a
// fixed order (the order of the array form): twelve required (eleven texts,
// "epoch" an unsigned 64-bit number, "packages" and "attachments" lists of
// texts) and three optional texts, where an absent key and null are the same.
// Every text is a plain JSON string (no base64). A strict record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "json/record_reader.h"

namespace vesk_crypto {

struct Statement {
  std::string installation;
  std::string conversation;
  std::string device;
  std::string client_id;
  std::string kind;
  std::uint64_t epoch = 0;
  std::string roster;
  std::vector<std::string> packages;
  std::vector<std::string> attachments;
  std::string ciphertext;  // 64 lowercase hex digits where it is checked
  std::string welcome;
  std::string recovery;
  std::optional<std::string> parent;
  std::optional<std::string> reply_to;
  std::optional<std::string> target;

  static Result<Statement> deserialize(json::RecordReader& reader);
  static Result<Statement> from_json(ByteView text);

  friend bool operator==(const Statement&, const Statement&) = default;
};

}  // namespace vesk_crypto
