// "encryptBytes" and "decryptBytes": seal and open the bytes of a
// conversation's attachment under a 32-byte attachment key, outside the MLS
// group. The associated data "vesk/attachment/v1/<installation>/<conversation>/<id>"
// binds the sealed bytes to the request's installation and the payload's
// conversation and attachment id, so they open only under the same three.
//
// Both run inside the messaging frame (the device database is open) but touch
// no record. The value is {"bytes", "digest", "key"}: the output as base64,
// the SHA-256 of the output as 64 lowercase hex digits, and the key as base64.
// The attachment is decoded from the request straight into one wiping buffer
// and sealed or opened there; the key, that buffer and the value's strings
// are wiped when released.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "bin/desktop/request/request_context.h"
#include "durable/device_database.h"
#include "json/value.h"

namespace vesk_crypto::host {

// Largest decoded "bytes" of either operation: 10 MiB plus the 28 bytes a
// seal adds, so that every sealed attachment of up to 10 MiB opens again.
inline constexpr std::size_t kMaxAttachmentBytes = 10'485'788;

// "vesk/attachment/v1/" followed by installation, conversation and id joined by "/".
Bytes attachment_associated_data(std::string_view installation, std::string_view conversation,
                                 std::string_view attachment_id);

// A fresh key; the sealed attachment, its digest and the key.
Result<json::JsonValue> serve_encrypt_bytes(const RequestContext& context, durable::DeviceDatabase& database,
                                            json::JsonView payload);

// The "digest" must be that of the sealed input, checked before any opening;
// the attachment, its digest and the given key.
Result<json::JsonValue> serve_decrypt_bytes(const RequestContext& context, durable::DeviceDatabase& database,
                                            json::JsonView payload);

}  // namespace vesk_crypto::host
