#include "recovery/recovery_action.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "base/ed25519.h"

namespace vesk_crypto::recovery {

namespace {

// "vesk/recovery-action/v1" and its NUL separator: 24 bytes.
constexpr std::string_view kActionLabel{"vesk/recovery-action/v1\0", 24};

// The keys whose values are non-empty strings; "action" is the last of them.
constexpr std::array<std::string_view, 9> kStringKeys = {
    "installation",       "request", "user",       "device", "encryption_public_key",
    "signing_public_key", "reason",  "expires_at", "action"};
constexpr std::string_view kCustodianKey = "custodian_key";
constexpr std::size_t kActionKeyCount = kStringKeys.size() + 1;

bool is_non_empty_string(json::JsonView value) {
  const std::optional<std::string_view> text = value.string();
  return text && !text->empty();
}

}  // namespace

Result<json::ParsedJson> read_checked_action(ByteView payload) {
  // At most 8,192 bytes, before any reading.
  if (payload.size() > kMaxActionPayload) return CryptoError::Invalid;
  // One whole JSON value; a repeated key keeps its later value.
  Result<json::ParsedJson> parsed = json::parse_json(payload);
  if (!parsed.ok()) return CryptoError::Invalid;
  VESK_TRY(check_action_value(*parsed));
  return parsed;
}

Status check_action_value(json::JsonView value) {
  // An object with exactly the ten keys.
  if (!value.is_object() || value.member_count() != kActionKeyCount) return CryptoError::Invalid;
  for (std::string_view key : kStringKeys) {
    if (!value.has_member(key)) return CryptoError::Invalid;
  }
  if (!value.has_member(kCustodianKey)) return CryptoError::Invalid;
  const json::JsonView custodian_key = value.member(kCustodianKey);
  // Nine non-empty strings ("expires_at" too: a number is refused).
  for (std::string_view key : kStringKeys) {
    if (!is_non_empty_string(value.member(key))) return CryptoError::Invalid;
  }
  // "custodian_key" must match the action: null for the requester's own
  //    steps, a key for a custodian's decision; other actions are refused.
  const std::string_view action = *value.member("action").string();
  if (action == "proved" || action == "completed") {
    if (!custodian_key.is_null()) return CryptoError::Invalid;
  } else if (action == "approved" || action == "rejected") {
    if (!is_non_empty_string(custodian_key)) return CryptoError::Invalid;
  } else {
    return CryptoError::Invalid;
  }
  return ok_status();
}

Status check_action(ByteView payload) {
  Result<json::ParsedJson> action = read_checked_action(payload);
  if (!action.ok()) return action.error();
  return ok_status();
}

Bytes action_signing_bytes(ByteView payload) { return labeled(kActionLabel, payload); }

Result<Bytes> sign_recovery_action(const SecretBytes& signing_seed, ByteView payload) {
  VESK_TRY(check_action(payload));
  Result<Bytes> signature = ed25519::sign(signing_seed, action_signing_bytes(payload));
  if (!signature.ok()) return CryptoError::Invalid;
  return signature;
}

Status verify_action(const IdentityPin& signer, ByteView payload, ByteView signature) {
  if (!check_action(payload).ok()) return CryptoError::Invalid;
  if (!ed25519::verify(signer.signing_key, action_signing_bytes(payload), signature)) return CryptoError::Invalid;
  return ok_status();
}

Status verify_recovery_action(IdentityPin signer, Bytes payload, Bytes signature) {
  return verify_action(signer, payload, signature);
}

Status verify_parsed_action(ByteView signing_key, ByteView payload, json::JsonView parsed,
                            ByteView signature) {
  if (payload.size() > kMaxActionPayload) return CryptoError::Invalid;
  VESK_TRY(check_action_value(parsed));
  if (!ed25519::verify(signing_key, action_signing_bytes(payload), signature)) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace vesk_crypto::recovery
