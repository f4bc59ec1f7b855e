// Received: what Device::receive yields for one MLS message of a group.
//   Message: another member's application message: the sender's credential
//            content (identity) and the plaintext (0 to 65,536 bytes), kept in
//            a wiping buffer;
//   Commit:  another member's commit, checked against the pins and merged; the
//            group is in the next epoch.
#pragma once

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto {

struct Received {
  enum class Kind { Message, Commit };

  Kind kind = Kind::Commit;
  Bytes sender;           // Message only
  SecretBytes plaintext;  // Message only

  static Received message(Bytes sender, SecretBytes plaintext) {
    return Received{Kind::Message, std::move(sender), std::move(plaintext)};
  }
  static Received commit() { return Received{}; }

  bool is_message() const { return kind == Kind::Message; }
  bool is_commit() const { return kind == Kind::Commit; }
};

}  // namespace vesk_crypto
