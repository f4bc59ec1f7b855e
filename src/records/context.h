// Context: what a signed history record and a recovery envelope are bound to.
// Written {"installation":…,"conversation":…,"client_id":…,"revision":…}: three
// texts and an unsigned 64-bit number. A strict record: unknown keys fail. Its
// text is also part of the history signing bytes and the envelope associated
// data, so the writer's bytes are part of those formats.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "json/record_reader.h"
#include "json/record_writer.h"

namespace vesk_crypto {

struct Context {
  std::string installation;
  std::string conversation;
  std::string client_id;
  std::uint64_t revision = 0;

  static Result<Context> deserialize(json::RecordReader& reader);
  void serialize(json::RecordWriter& writer) const;

  friend bool operator==(const Context&, const Context&) = default;
};

}  // namespace vesk_crypto
