#include "bin/desktop/conversation/device_enrollment.h"

#include <optional>
#include <string>

#include "base/ed25519.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/trusted_keys.h"
#include "json/parsed.h"
#include "delivery/identity_label.h"
#include "device/device.h"
#include "recovery/recovery_action.h"

namespace vesk_crypto::host {

namespace {

bool members_equal(json::JsonView a, std::string_view a_name, json::JsonView b, std::string_view b_name) {
  return json_equal(a.member(a_name), b.member(b_name));
}

// The comparisons between the approval A, the trusted key K, the device entry
// and its enrollment object, in their fixed order.
Status check_approval_names_entry(const RequestContext& context, json::JsonView approval, json::JsonView trusted_key,
                                  json::JsonView entry, json::JsonView enrollment) {
  const json::JsonView installation = approval.member("installation");
  if (installation.string() != context.installation) return CryptoError::Invalid;
  const json::JsonView action = approval.member("action");
  if (action.string() != "approved") return CryptoError::Invalid;
  // The approval must be in the name of the very key that signed it.
  if (!members_equal(approval, "custodian_key", trusted_key, "id")) return CryptoError::Invalid;
  if (!members_equal(approval, "user", entry, "user")) return CryptoError::Invalid;
  if (!members_equal(approval, "device", entry, "id")) return CryptoError::Invalid;
  if (!members_equal(approval, "request", enrollment, "id")) return CryptoError::Invalid;
  if (!members_equal(enrollment, "user", entry, "user")) return CryptoError::Invalid;
  if (!members_equal(enrollment, "device_id", entry, "id")) return CryptoError::Invalid;
  if (!members_equal(approval, "signing_public_key", entry, "signing_public_key")) return CryptoError::Invalid;
  if (!members_equal(approval, "signing_public_key", enrollment, "signing_public_key")) return CryptoError::Invalid;
  if (!members_equal(approval, "encryption_public_key", enrollment, "encryption_public_key")) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

}  // namespace

Result<IdentityPin> verify_enrollment(const RequestContext& context, TrustedKeyList& trusted_keys,
                                      json::JsonView entry) {
  // The trusted key the enrollment names.
  const json::JsonView enrollment = entry.member("enrollment");
  VESK_ASSIGN_OR_RETURN(const json::JsonView keys, trusted_keys.get());
  const std::optional<json::JsonView> trusted_key = find_trusted_key(keys, enrollment);
  if (!trusted_key) return CryptoError::Unverified;

  // Every check from here on fails with CryptoError::Invalid, so the
  // approval is read as JSON once and that reading serves both the
  // comparisons and the form a recovery action must have.

  // The approval: a recovery action as JSON text, kept as bytes because
  // the signature covers them exactly.
  VESK_ASSIGN_OR_RETURN(const Bytes approval_bytes, public_base64_field(enrollment.member("statements"),
                                                                        "approved", recovery::kMaxActionPayload));
  VESK_ASSIGN_OR_RETURN(const json::ParsedJson approval, json::parse_json(approval_bytes));

  // What the approval names.
  VESK_TRY(check_approval_names_entry(context, approval, *trusted_key, entry, enrollment));

  // The credential must be the identity label of this user's device.
  VESK_ASSIGN_OR_RETURN(Bytes credential, public_base64_field(entry, "credential", Device::kMaxIdentity));
  const std::optional<std::string_view> user = entry.member("user").string();
  const std::optional<std::string_view> id = entry.member("id").string();
  if (!user || !id) return CryptoError::Invalid;
  const std::string label = delivery::make_identity_label("mls", context.installation, *user, *id);
  if (!equal_bytes(credential, as_bytes(label))) return CryptoError::Invalid;

  // The approval's signature by the trusted key.
  VESK_ASSIGN_OR_RETURN(const Bytes approver_key,
                        public_base64_field(*trusted_key, "signing_public_key", ed25519::kPublicKeySize));
  VESK_ASSIGN_OR_RETURN(const Bytes signature,
                        public_base64_field(enrollment, "approval_signature", ed25519::kSignatureSize));
  VESK_TRY(recovery::verify_parsed_action(approver_key, approval_bytes, approval, signature));

  // The enrolled pin.
  VESK_ASSIGN_OR_RETURN(Bytes signing_key, public_base64_field(entry, "signing_public_key", ed25519::kPublicKeySize));
  return IdentityPin{std::move(credential), std::move(signing_key)};
}

Result<IdentityPin> verify_enrollment(const RequestContext& context, durable::DeviceDatabase& database,
                                      json::JsonView entry) {
  TrustedKeyList trusted_keys(database);
  return verify_enrollment(context, trusted_keys, entry);
}

}  // namespace vesk_crypto::host
