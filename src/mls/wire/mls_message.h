// mls_message.h: MLSMessage (RFC 9420 section 6), the envelope of every
// message on the wire: version mls10, a wire format and its body, with its
// TLS codec and the decoding of a whole received message.
#pragma once

#include <variant>

#include "base/bytes.h"
#include "base/result.h"
#include "mls/wire/codec.h"
#include "mls/wire/framing.h"
#include "mls/wire/key_package.h"
#include "mls/wire/messages.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// MLSMessage: version mls10, a wire format and its body. The alternative's
// position in `body` is its WireFormat value minus one.
struct MLSMessage {
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> body;

  WireFormat wire_format() const { return static_cast<WireFormat>(body.index() + 1); }
};

// Unknown wire formats are refused at decode time, as is any version other
// than mls10.
void write(TlsWriter& writer, const MLSMessage& message);
bool read(TlsReader& reader, MLSMessage& message);

// Decodes exactly one MLSMessage; CryptoError::Invalid otherwise.
Result<MLSMessage> decode_mls_message(ByteView bytes);

}  // namespace vesk_crypto::mls
