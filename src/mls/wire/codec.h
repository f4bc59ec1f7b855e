// The TLS codec's names as the MLS layer uses them. The codec itself
// (codec/tls_codec.h) is general code shared with other layers; these
// using-declarations let the MLS structures' readers and writers name its
// types unqualified, and write_part adds a public part to either writer.
#pragma once

#include <type_traits>

#include "codec/tls_codec.h"

namespace vesk_crypto::mls {

using codec::BasicTlsWriter;
using codec::decode_exact;
using codec::kMaxVarint;
using codec::read_vector_of;
using codec::SecretTlsWriter;
using codec::TlsReader;
using codec::TlsWriter;

// Writes a structure that holds no secret into any writer: directly into a
// public writer, through a separate public encoding into a wiping one.
template <class Writer, class T>
void write_part(Writer& writer, const T& value) {
  if constexpr (std::is_same_v<Writer, TlsWriter>) {
    write(writer, value);
  } else {
    TlsWriter part;
    write(part, value);
    if (part.failed()) writer.fail();
    writer.write_raw(part.bytes());
  }
}

}  // namespace vesk_crypto::mls
