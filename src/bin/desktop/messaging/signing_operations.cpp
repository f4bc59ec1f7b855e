#include "bin/desktop/messaging/signing_operations.h"

#include <string>

#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/vault/expected_init.h"
#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

namespace {

// A member of the statement that must be a JSON string equal to `expected`.
bool string_member_equals(json::JsonView statement, std::string_view name, std::string_view expected) {
  return statement.member(name).string() == expected;
}

}  // namespace

Result<json::JsonValue> serve_sign(const RequestContext& /*context*/, durable::DeviceDatabase& database,
                                   json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(Bytes statement, public_base64_field(payload, "statement", kMaxDeliveryStatement));
  // The delivery statement is checked against the device's identity there.
  VESK_ASSIGN_OR_RETURN(Bytes signature, database.sign_delivery(std::move(statement)));
  return public_base64_value(signature);
}

Result<json::JsonValue> serve_proof(const RequestContext& context, durable::DeviceDatabase& database,
                                    json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(Bytes statement_bytes, public_base64_field(payload, "statement", kMaxProofStatement));
  const json::JsonView expected = payload.member("expectedInit");
  VESK_ASSIGN_OR_RETURN(const json::ParsedJson statement,
                        check_expected_init(context.installation, statement_bytes, expected));
  VESK_ASSIGN_OR_RETURN(client::RecoveryVault vault, open_vault(context, false));

  // The statement must be this device's own recovery step.
  if (!string_member_equals(statement, "user", context.account)) return CryptoError::Invalid;
  if (!string_member_equals(statement, "device", context.id)) return CryptoError::Invalid;
  const std::optional<std::string_view> action = statement.view().member("action").string();
  if (!action || (*action != "completed" && *action != "proved")) return CryptoError::Invalid;
  // No custodian takes part in a device's own step (absent reads as null).
  if (!statement.view().member("custodian_key").is_null()) return CryptoError::Invalid;

  // The keys are compared as decoded bytes: the messaging device's signing
  // key and the vault's recovery key.
  VESK_ASSIGN_OR_RETURN(const Bytes signing_key, public_base64_field(statement, "signing_public_key", 32));
  VESK_ASSIGN_OR_RETURN(IdentityPin identity, database.identity());
  if (!equal_bytes(signing_key, identity.signing_key)) return CryptoError::Invalid;
  VESK_ASSIGN_OR_RETURN(const Bytes encryption_key, public_base64_field(statement, "encryption_public_key", 32));
  VESK_ASSIGN_OR_RETURN(Recipient recipient, vault.recipient());
  if (!equal_bytes(encryption_key, recipient.public_key)) return CryptoError::Invalid;

  // The bytes signed are the statement exactly as received.
  VESK_ASSIGN_OR_RETURN(Bytes signature, database.sign_action(std::move(statement_bytes)));
  return public_base64_value(signature);
}

}  // namespace vesk_crypto::host
