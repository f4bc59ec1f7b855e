/*
 * Provides three signing methods over the request's recovery vault. Enrollment opens the vault and
 * signs the decoded statement. A recovery action is checked against the expected init, then
 * against the vault's keys or the custodian id, before the statement is signed as received. A
 * rewrap verifies an approval signed by the request's own vault and checks each binding between
 * approval, payload and request. It then restores a source vault from a sibling file under a key
 * from the request, re-encrypts the envelope for the target, and signs the transfer with its own
 * vault.
 */
#include "bin/desktop/vault/custodian_methods.h"

#include <optional>
#include <string>
#include <utility>

#include "base/base64.h"
#include "base/ed25519.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/vault/expected_init.h"
#include "bin/desktop/request/field_readers.h"
#include "device/device.h"
#include "hpke/hpke.h"
#include "json/parsed.h"
#include "recovery/recovery_action.h"
#include "recovery/recovery_key.h"

namespace vesk_crypto::host {
namespace {

// A member that must be a JSON string equal to `expected`.
Status require_string(json::JsonView value, std::string_view name, std::string_view expected) {
  const json::JsonView member = value.member(name);
  if (member.string() != expected) return CryptoError::Invalid;
  return ok_status();
}

// Used where one member must match another member rather than a fixed string, comparing the two
// JSON values with json_equal.
Status require_equal(json::JsonView a, json::JsonView b) {
  return json_equal(a, b) ? ok_status() : Status(CryptoError::Invalid);
}

Result<std::string> uuid_field(json::JsonView value, std::string_view name) {
  VESK_ASSIGN_OR_RETURN(std::string text, string_field(value, name));
  // A string that is not a lowercase UUID is refused with Invalid, like a missing one.
  if (!is_lowercase_uuid(text)) return CryptoError::Invalid;
  return text;
}

// A device proving or completing its own recovery: the action must name this
// account and device and carry the vault's keys as the vault's description
// writes them (vault_description).
Status check_own_action(const RequestContext& context, const client::RecoveryVault& vault,
                        json::JsonView action) {
  // These reads can fail with the vault's own codes before any member is compared.
  VESK_ASSIGN_OR_RETURN(const Recipient recipient, vault.recipient());
  VESK_ASSIGN_OR_RETURN(const IdentityPin signer, vault.signing_identity());
  VESK_TRY(require_string(action, "user", context.account));
  VESK_TRY(require_string(action, "device", context.id));
  // The keys are compared as base64 text, so the action must spell them exactly as base64_encode
  // does.
  VESK_TRY(require_string(action, "encryption_public_key", base64_encode(recipient.public_key)));
  VESK_TRY(require_string(action, "signing_public_key", base64_encode(signer.signing_key)));
  return ok_status();
}

}  // namespace

Result<json::JsonValue> sign_custodian_enrollment(const RequestContext& context, json::JsonView request) {
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault vault, open_vault(context, false));
  VESK_ASSIGN_OR_RETURN(const SecretBytes statement, base64_field(request, "statement", recovery::kMaxActionPayload));
  VESK_ASSIGN_OR_RETURN(const Bytes signature, vault.sign_enrollment(view_of(statement)));
  return base64_value(signature);
}

Result<json::JsonValue> sign_recovery_action(const RequestContext& context, json::JsonView request) {
  VESK_ASSIGN_OR_RETURN(const SecretBytes statement, base64_field(request, "statement", recovery::kMaxActionPayload));
  const json::JsonView expected = request.member("expectedInit");
  // The parsed action returned here is what the checks below read; the statement bytes are what
  // get signed.
  VESK_ASSIGN_OR_RETURN(const json::ParsedJson action,
                        check_expected_init(context.installation, view_of(statement), expected));
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault vault, open_vault(context, false));

  const std::optional<std::string_view> kind = action.view().member("action").string();
  // An action without a string "action" member cannot be classified and is refused.
  if (!kind) return CryptoError::Invalid;
  // For example, "proved" goes through check_own_action, while any other kind, such as "approved",
  // must carry custodian_key equal to this device's id.
  if (*kind == "completed" || *kind == "proved") {
    VESK_TRY(check_own_action(context, vault, action));
  } else {
    // Approving or rejecting someone else's recovery: this vault is the custodian.
    VESK_TRY(require_string(action, "custodian_key", context.id));
  }
  // Nothing is filled in: the bytes signed are the statement as received.
  VESK_ASSIGN_OR_RETURN(const Bytes signature, vault.sign_action(view_of(statement)));
  // The signature goes back as base64.
  return base64_value(signature);
}

Result<json::JsonValue> rewrap_history(const RequestContext& context, json::JsonView request) {
  const json::JsonView payload = request.member("payload");
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault own, open_vault(context, false));

  // The approval must be a valid action signed by this same vault.
  VESK_ASSIGN_OR_RETURN(const SecretBytes approval_bytes, base64_field(payload, "approval", recovery::kMaxActionPayload));
  // The approval is parsed only to read its members. Verification below runs over the raw bytes,
  // so no re-serialising is involved.
  Result<json::ParsedJson> parsed_approval = json::parse_json(view_of(approval_bytes));
  if (!parsed_approval.ok()) return CryptoError::Invalid;
  const json::JsonView approval = *parsed_approval;
  // own_signer is moved into verify_recovery_action and not used afterwards.
  VESK_ASSIGN_OR_RETURN(IdentityPin own_signer, own.signing_identity());
  VESK_ASSIGN_OR_RETURN(const SecretBytes approval_signature,
                        base64_field(payload, "approvalSignature", ed25519::kSignatureSize));
  // The approval must verify against this vault's own signing identity over its exact bytes. Any
  // other signer stops the request here, before any member is compared.
  VESK_TRY(recovery::verify_recovery_action(std::move(own_signer), to_public_copy(approval_bytes),
                                            to_public_copy(approval_signature)));
  // The envelope is only decoded here. Its digest is compared against sourceDigest below.
  VESK_ASSIGN_OR_RETURN(const SecretBytes envelope, base64_field(payload, "ciphertext", recovery::RecoveryKey::kMaxEnvelopeText));

  // The approval is this custodian's, for this installation, and names the
  // target device and its key.
  VESK_TRY(require_string(approval, "action", "approved"));
  VESK_TRY(require_string(approval, "custodian_key", context.id));
  VESK_TRY(require_string(approval, "installation", context.installation));
  // The approval's device and key must equal the payload's targetId and targetKey as JSON values,
  // tying the rewrap target to what the custodian approved.
  VESK_TRY(require_equal(approval.member("device"), payload.member("targetId")));
  VESK_TRY(require_equal(approval.member("encryption_public_key"), payload.member("targetKey")));
  const json::JsonView envelope_context = payload.member("context");
  VESK_TRY(require_string(envelope_context, "installation", context.installation));
  // The SHA-256 hex of the decoded envelope must equal sourceDigest, so the digest passed to
  // sign_transfer matches these bytes.
  VESK_TRY(require_string(payload, "sourceDigest", sha256_hex(view_of(envelope))));
  // archiveId is only validated here. It is read again at the end for the transfer signature.
  VESK_TRY(uuid_field(payload, "archiveId"));
  VESK_ASSIGN_OR_RETURN(const std::string source_key_id, uuid_field(payload, "sourceKeyId"));

  // The source vault: same installation and account, id sourceKeyId, in the
  // same directory as the request's own files.
  RequestContext source;
  source.installation = context.installation;
  source.account = context.account;
  source.id = source_key_id;
  // With base path dir/inst.acct.id, the source gets dir/inst.acct.<sourceKeyId>, so its vault
  // file is that path plus ".sealed". Its storage_key stays unset, since only the path and the
  // label are used.
  source.base_path = account_path(context.base_path.parent_path(),
                                  file_stem(context.installation, context.account, source_key_id));
  // Read from the top level of the request, never from the payload.
  VESK_ASSIGN_OR_RETURN(SecretBytes source_key, base64_field(request, "source_storage_key", Key32::kSize));

  VESK_ASSIGN_OR_RETURN(std::string conversation, string_field(envelope_context, "conversation"));
  VESK_ASSIGN_OR_RETURN(std::string client_id, string_field(envelope_context, "clientId"));
  // The revision must read as an unsigned 64-bit number. With conversation and clientId, it forms
  // the history context below.
  VESK_ASSIGN_OR_RETURN(const std::uint64_t revision, u64_field(envelope_context, "revision"));
  VESK_ASSIGN_OR_RETURN(const SecretBytes sender_credential, base64_field(payload, "senderCredential", Device::kMaxIdentity));
  VESK_ASSIGN_OR_RETURN(const SecretBytes sender_signing_key, base64_field(payload, "senderSigningKey", ed25519::kPublicKeySize));

  Bytes rewrapped;
  {
    // The source vault lives only for the rewrap. Its key may be of any
    // length here: RecoveryVault::restore refuses one that is not 32 bytes.
    VESK_ASSIGN_OR_RETURN(const client::RecoveryVault source_vault,
                          restore_vault_file(device_file_text(source, ".sealed"), source.id,
                                             to_bytes(as_bytes(recovery_label(source))), std::move(source_key)));
    VESK_ASSIGN_OR_RETURN(std::string target_id, string_field(payload, "targetId"));
    VESK_ASSIGN_OR_RETURN(const SecretBytes target_key, base64_field(payload, "targetKey", hpke::kPublicKeySize));
    VESK_ASSIGN_OR_RETURN(const std::string user, string_field(approval, "user"));
    // The installation comes from the request, which the envelope context was already required to
    // name.
    const Context history_context{context.installation, std::move(conversation), std::move(client_id), revision};
    const IdentityPin sender{to_public_copy(sender_credential), to_public_copy(sender_signing_key)};
    const Recipient target{std::move(target_id), to_public_copy(target_key)};
    // source_vault and the target values end with this block, right after the rewrap and before
    // the transfer is signed.
    VESK_ASSIGN_OR_RETURN(rewrapped,
                          source_vault.rewrap(history_context, sender, view_of(envelope), target, user));
  }

  // Both are read again as strings after being checked above: archiveId as a UUID, sourceDigest
  // against the envelope.
  VESK_ASSIGN_OR_RETURN(const std::string archive_id, string_field(payload, "archiveId"));
  VESK_ASSIGN_OR_RETURN(const std::string source_digest, string_field(payload, "sourceDigest"));
  // sign_transfer gets the raw approval bytes, the archive id, the source digest and the rewrapped
  // ciphertext, signed by the own vault and not the source.
  VESK_ASSIGN_OR_RETURN(const Bytes transfer_signature,
                        own.sign_transfer(view_of(approval_bytes), archive_id, source_digest, rewrapped));

  json::JsonValue reply = json::JsonValue::empty_object();
  // Both the ciphertext and the signature go back as base64.
  reply.set("ciphertext", base64_value(rewrapped));
  reply.set("signature", base64_value(transfer_signature));
  return reply;
}

}  // namespace vesk_crypto::host
