/*
 * Encodes and decodes the MLS envelope. write emits version mls10, the wire format taken from the
 * body's variant index, then the body through that alternative's own write overload. read checks
 * the version, then switches on the wire format to read_message_body, which builds the matching
 * body type. decode_mls_message runs read through tls_decode_exact, so trailing bytes are refused.
 */
#include "mls/wire/mls_message.h"

#include <utility>
#include <variant>

namespace vesk_crypto::mls {


// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     select (MLSMessage.wire_format) { ... };
// } MLSMessage;
void write(TlsWriter& writer, const MLSMessage& message) {
  writer.write_u16(kProtocolVersionMls10);
  // The format comes from the variant index plus one: a Welcome at index 2 writes 3.
  writer.write_u16(static_cast<std::uint16_t>(message.wire_format()));
  std::visit([&](const auto& body) { write(writer, body); }, message.body);
}

namespace {

template <class T>
bool read_message_body(TlsReader& reader, MLSMessage& message) {
  // The body is read into a local, so `message.body` is only replaced once a whole body has
  // decoded.
  T body{};
  if (!read(reader, body)) {
    // Marks the reader failed even when the body's read returned false without doing so.
    reader.fail();
    return false;
  }
  message.body = std::move(body);
  return true;
}

}  // namespace

bool read(TlsReader& reader, MLSMessage& message) {
  std::uint16_t version = 0;
  std::uint16_t wire_format = 0;
  if (!reader.read_u16(version) || !reader.read_u16(wire_format)) return false;
  // Only mls10 is spoken; another version may lay out its messages differently.
  if (version != kProtocolVersionMls10) {
    reader.fail();
    return false;
  }
  // Any 16-bit value can be cast here; values outside 1 to 5 match no case and reach the failure
  // below.
  switch (static_cast<WireFormat>(wire_format)) {
    case WireFormat::PublicMessage:
      return read_message_body<PublicMessage>(reader, message);
    case WireFormat::PrivateMessage:
      return read_message_body<PrivateMessage>(reader, message);
    case WireFormat::Welcome:
      return read_message_body<Welcome>(reader, message);
    case WireFormat::GroupInfo:
      return read_message_body<GroupInfo>(reader, message);
    case WireFormat::KeyPackage:
      return read_message_body<KeyPackage>(reader, message);
  }
  // An unknown wire format, such as 0 or 6.
  reader.fail();
  return false;
}

Result<MLSMessage> decode_mls_message(ByteView bytes) { return tls_decode_exact<MLSMessage>(bytes); }

}  // namespace vesk_crypto::mls
