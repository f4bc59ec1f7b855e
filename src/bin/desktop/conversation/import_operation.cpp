/*
 * Checks a recovery import in a fixed order and stores the record only at the end. The sender's
 * enrollment is checked first, then the trusted company key the recovery request names. Next comes
 * the approval parsed from the request's "approved" statement, whose names and keys are checked
 * before its signature. The transfer signature over the envelope is checked last. The vault,
 * opened but never created here, supplies the recovery key the approval must name and also opens
 * the envelope. A missing trusted key gives CryptoError::Unverified, and any name or key mismatch
 * gives CryptoError::Invalid.
 */
#include "bin/desktop/conversation/import_operation.h"

#include <optional>
#include <string>
#include <utility>

#include "base/ed25519.h"
#include "bin/desktop/conversation/history_context.h"
#include "bin/desktop/conversation/device_enrollment.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/conversation/trusted_keys.h"
#include "hpke/hpke.h"
#include "json/parsed.h"
#include "recovery/recovery_action.h"
#include "recovery/recovery_key.h"
#include "recovery/recovery_transfer.h"

namespace vesk_crypto::host {
namespace {

// A member that is absent or not a string never equals the text.
bool is_string_equal(JsonView value, std::string_view text) {
  return value.string() == text;
}

// The approval must have been made for this very recovery request, user,
// device and installation, as an approval, by the company key the request
// names.
Status check_approval_names(JsonView approval, const GroupRequest& request,
                            JsonView recovery_request, JsonView company_key) {
  const RequestContext& context = request.context;
  if (!is_string_equal(approval.member("installation"), context.installation)) return CryptoError::Invalid;
  // The request ids are compared as JSON values, so both their type and their value must match.
  if (!json_equal(approval.member("request"), recovery_request.member("id"))) {
    return CryptoError::Invalid;
  }
  if (!is_string_equal(approval.member("user"), context.account)) return CryptoError::Invalid;
  if (!is_string_equal(approval.member("device"), context.id)) return CryptoError::Invalid;
  if (!is_string_equal(approval.member("action"), "approved")) return CryptoError::Invalid;
  // Ties the approval to the very company key whose signing key later checks the signatures.
  if (!json_equal(approval.member("custodian_key"), company_key.member("id"))) {
    return CryptoError::Invalid;
  }
  return ok_status();
}

// The approved keys must be this device's own: its vault's recovery key and
// its messaging signing key.
Status check_approval_keys(JsonView approval, const client::RecoveryVault& vault,
                           durable::DeviceDatabase& database) {
  // The approved encryption key must be the vault's own recipient key, so the envelope can only
  // have been made for this vault.
  VESK_ASSIGN_OR_RETURN(const Bytes encryption_key, public_base64_field(approval, "encryption_public_key", hpke::kPublicKeySize));
  VESK_ASSIGN_OR_RETURN(Recipient own_recipient, vault.recipient());
  if (!equal_bytes(encryption_key, own_recipient.public_key)) return CryptoError::Invalid;

  VESK_ASSIGN_OR_RETURN(const Bytes signing_key, public_base64_field(approval, "signing_public_key", ed25519::kPublicKeySize));
  // This device's own pin; failing to read it ends the import before any signature is checked.
  VESK_ASSIGN_OR_RETURN(IdentityPin own_pin, database.identity());
  if (!equal_bytes(signing_key, own_pin.signing_key)) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace

Result<JsonValue> serve_import(const GroupRequest& request) {
  durable::DeviceDatabase& database = request.database;
  const JsonView payload = request.payload;
  const JsonView recovery_request = payload.member("request");
  const JsonView sender = payload.member("sender");

  // The sender comes first, verified against the shared trusted key list, so a bad sender entry is
  // refused before any approval field is read; its pin later authenticates the history record.
  VESK_ASSIGN_OR_RETURN(IdentityPin sender_pin, verify_enrollment(request.context, request.trusted_keys, sender));

  VESK_ASSIGN_OR_RETURN(const JsonView trusted, request.trusted_keys.get());
  // No trusted entry for the key the recovery request names means the approval cannot be checked
  // at all.
  const std::optional<JsonView> company_key = find_trusted_key(trusted, recovery_request);
  if (!company_key) return CryptoError::Unverified;

  // The decoded approval bytes are kept because both signatures cover them; the parsed copy serves
  // only the field checks.
  VESK_ASSIGN_OR_RETURN(const Bytes approval_bytes, public_base64_field(recovery_request.member("statements"),
                                                                        "approved", recovery::kMaxActionPayload));
  VESK_ASSIGN_OR_RETURN(const json::ParsedJson approval, json::parse_json(approval_bytes));

  VESK_ASSIGN_OR_RETURN(client::RecoveryVault vault, open_vault(request.context, /*create=*/false));
  VESK_TRY(check_approval_names(approval, request, recovery_request, *company_key));
  VESK_TRY(check_approval_keys(approval, vault, database));

  // The company key signs both the approval and the transfer; the verifiers
  // use only its signing key.
  VESK_ASSIGN_OR_RETURN(Bytes company_signing_key, public_base64_field(*company_key, "signing_public_key", ed25519::kPublicKeySize));
  // The credential is left empty; this pin exists only to hand the company signing key to the
  // verifiers.
  const IdentityPin company_signer{Bytes(), std::move(company_signing_key)};
  VESK_ASSIGN_OR_RETURN(Bytes approval_signature,
                        public_base64_field(recovery_request, "approval_signature", ed25519::kSignatureSize));
  // The name and key checks above ran on a parse of these same approval_bytes, so what was checked
  // is what this signature covers.
  VESK_TRY(recovery::verify_recovery_action(company_signer, approval_bytes, std::move(approval_signature)));

  VESK_ASSIGN_OR_RETURN(const Bytes envelope, public_base64_field(payload, "ciphertext", recovery::RecoveryKey::kMaxEnvelopeText));
  VESK_ASSIGN_OR_RETURN(std::string archive, string_field(payload, "archive"));
  VESK_ASSIGN_OR_RETURN(std::string source_digest, string_field(payload, "source_digest"));
  VESK_ASSIGN_OR_RETURN(Bytes transfer_signature, public_base64_field(payload, "signature", ed25519::kSignatureSize));
  // Checked before anything is decrypted: the transfer covers the SHA-256 of
  // exactly this envelope.
  VESK_TRY(recovery::verify_recovery_transfer(company_signer, approval_bytes, std::move(archive),
                                              std::move(source_digest), envelope, std::move(transfer_signature)));

  VESK_ASSIGN_OR_RETURN(Context read_context, make_context(request.context, payload));
  // The vault decrypts the envelope under this context and checks the record against the sender's
  // pin and account; a failure here leaves the database unchanged.
  VESK_ASSIGN_OR_RETURN(SecretBytes record,
                        vault.read_history(read_context, sender_pin, envelope, request.context.account));

  VESK_ASSIGN_OR_RETURN(Context context, make_context(request.context, payload));
  VESK_ASSIGN_OR_RETURN(const std::uint64_t sequence, u64_field(payload, "sequence"));
  // The only write: the record is stored with the group id, the sender's pin, the account and the
  // payload's sequence.
  VESK_TRY(database.import_history(request.group_id, std::move(context), std::move(sender_pin),
                                   request.context.account, std::move(record), sequence));
  return JsonValue();
}

}  // namespace vesk_crypto::host
