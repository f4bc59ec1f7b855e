/*
 * Builds the transfer signing bytes that bind one approved recovery action to an archive id, a
 * source digest and the SHA-256 of a blob, and signs or verifies them with Ed25519. Signing and
 * verification both rebuild the bytes through transfer_bytes, so both sides apply the same input
 * checks before any key is used. Every refused input and every signing or verification failure is
 * reported as CryptoError::Invalid, with no finer distinction.
 */
#include "recovery/recovery_transfer.h"

#include <algorithm>
#include <utility>

#include "base/digest.h"
#include "base/ed25519.h"
#include "recovery/recovery_action.h"

namespace vesk_crypto::recovery {

namespace {

// "vesk/recovery-transfer/v1" and its NUL separator: 26 bytes.
constexpr std::string_view kTransferLabel{"vesk/recovery-transfer/v1\0", 26};
constexpr std::uint8_t kSeparator = 0x00;

// Requires exactly 64 characters and accepts only 0-9 and a-f, so each digest has one accepted
// text and its bytes stay fixed.
bool is_lowercase_hex_digest(std::string_view text) {
  return text.size() == kDigestHexLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Result<Bytes> transfer_bytes(ByteView action, std::string_view archive_id, std::string_view source_digest,
                             ByteView blob) {
  // 1-2. A well-formed action whose "action" is "approved".
  Result<json::ParsedJson> checked = read_checked_action(action);
  if (!checked.ok()) return CryptoError::Invalid;
  // read_checked_action has already checked that "action" is one of the four allowed strings, so
  // here only "approved" is let through.
  if (checked->view().member("action").string() != "approved") return CryptoError::Invalid;
  // Archive id 1 to 128 bytes without NUL (NUL separates the pieces).
  if (archive_id.empty() || archive_id.size() > kMaxArchiveId) return CryptoError::Invalid;
  if (archive_id.find('\0') != std::string_view::npos) return CryptoError::Invalid;
  //    Source digest: 64 lowercase hexadecimal characters.
  if (!is_lowercase_hex_digest(source_digest)) return CryptoError::Invalid;
  //    Blob: 1 to 2,097,152 bytes.
  if (blob.empty() || blob.size() > kMaxTransferBlob) return CryptoError::Invalid;
  // SHA-256 of the blob in lowercase hexadecimal.
  const std::string blob_digest = to_lower_hex(sha256(blob));
  // Label NUL action NUL archive id NUL source digest NUL blob digest.
  Bytes bytes;
  // The extra 3 is for the three separators pushed below; the label's 26 bytes already include its
  // own NUL.
  bytes.reserve(kTransferLabel.size() + action.size() + archive_id.size() + source_digest.size() +
                blob_digest.size() + 3);
  // The label ends in NUL, so the action follows it with no separator pushed here.
  append(bytes, as_bytes(kTransferLabel));
  append(bytes, action);
  bytes.push_back(kSeparator);
  append(bytes, as_bytes(archive_id));
  bytes.push_back(kSeparator);
  append(bytes, as_bytes(source_digest));
  bytes.push_back(kSeparator);
  // The blob enters the bytes only as its 64-character digest, so the signed bytes stay small even
  // for a 2,097,152-byte blob.
  append(bytes, as_bytes(blob_digest));
  return bytes;
}

Result<Bytes> sign_transfer(const SecretBytes& signing_seed, ByteView action, std::string_view archive_id,
                            std::string_view source_digest, ByteView blob) {
  Result<Bytes> bytes = transfer_bytes(action, archive_id, source_digest, blob);
  if (!bytes.ok()) return CryptoError::Invalid;
  Result<Bytes> signature = ed25519::sign(signing_seed, *bytes);
  if (!signature.ok()) return CryptoError::Invalid;
  return signature;
}

Status verify_transfer(const IdentityPin& signer, ByteView action, std::string_view archive_id,
                       std::string_view source_digest, ByteView blob, ByteView signature) {
  // Malformed inputs are refused here, before the signature is checked.
  Result<Bytes> bytes = transfer_bytes(action, archive_id, source_digest, blob);
  if (!bytes.ok()) return CryptoError::Invalid;
  if (!ed25519::verify(signer.signing_key, *bytes, signature)) return CryptoError::Invalid;
  return ok_status();
}

Status verify_recovery_transfer(IdentityPin signer, Bytes action, std::string archive_id, std::string source_digest,
                                Bytes blob, Bytes signature) {
  // The owned arguments outlive this call, so passing them as views is sound.
  return verify_transfer(signer, action, archive_id, source_digest, blob, signature);
}

}  // namespace vesk_crypto::recovery
