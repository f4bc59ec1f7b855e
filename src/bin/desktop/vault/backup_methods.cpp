/*
 * Creating a backup opens the existing vault, draws a fresh 32-byte unlock key and seals the vault
 * under it. It replies with the document's compact text and the key in hex. Restoring first checks
 * the document's version and ids against the request. It then turns the code into a key
 * (normalize_unlock_code, then unlock_key_of), decodes the bounded "sealed" member and restores
 * the vault from it. Only with "persist" true is the vault resealed under the storage key and
 * written as a new file.
 */
#include "bin/desktop/vault/backup_methods.h"

#include <cstdint>
#include <optional>

#include "base/base64.h"
#include "base/digest.h"
#include "base/secret.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"
#include "client/local_seal.h"

namespace vesk_crypto::host {
namespace {

constexpr std::uint64_t kBackupVersion = 1;

// Only '0'-'9' and 'a'-'f' are accepted. Callers lower the character first, so 'A' maps through
// 'a' to 10.
std::optional<std::uint8_t> lowercase_hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

char to_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The unlock key of a code: after normalising and lowering, exactly 64
// hexadecimal digits, decoded pairwise. The code is read where the parsed
// request holds it, and its digits live only in a wiping buffer.
Result<SecretBytes> unlock_key_of(json::JsonView request) {
  const std::optional<std::string_view> code = request.member("code").string();
  if (!code) return CryptoError::Invalid;
  SecretBytes digits = normalize_unlock_code(*code);
  // Spaces and hyphens are already gone, so "ab-cd ef" counts as six digits. Exactly 64 must
  // remain.
  if (digits.size() != 2 * Key32::kSize) return CryptoError::Invalid;
  SecretBytes key(Key32::kSize);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::optional<std::uint8_t> high = lowercase_hex_digit(to_ascii_lower(static_cast<char>(digits[2 * i])));
    const std::optional<std::uint8_t> low =
        lowercase_hex_digit(to_ascii_lower(static_cast<char>(digits[2 * i + 1])));
    // Any character that is not a hexadecimal digit, such as 'g', fails the whole code with
    // Invalid.
    if (!high || !low) return CryptoError::Invalid;
    // For example, the digits 'a' and 'F' give high 10 and low 15, so the byte is 0xAF.
    key[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return key;
}

// A document member that must be a JSON string equal to `expected`.
Status require_string(json::JsonView document, std::string_view name, std::string_view expected) {
  const json::JsonView member = document.member(name);
  // A missing or non-string member yields no string and compares unequal, so it is refused like a
  // wrong value.
  if (member.string() != expected) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace

SecretBytes normalize_unlock_code(std::string_view text) {
  std::size_t kept = 0;
  // The kept characters are counted first, so "12 34-56" allocates six bytes before any are
  // copied.
  for (const char c : text) kept += (c != ' ' && c != '-') ? 1 : 0;
  SecretBytes out(kept);  // sized once: a wiping buffer that never regrows
  std::size_t at = 0;
  for (const char c : text) {
    if (c != ' ' && c != '-') out[at++] = static_cast<std::uint8_t>(c);
  }
  return out;
}

Result<json::JsonValue> create_recovery_backup(const RequestContext& context) {
  // The vault is opened without create, so an absent or unopenable vault fails here before any
  // unlock key is drawn.
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault vault, open_vault(context, false));
  VESK_ASSIGN_OR_RETURN(const Key32 unlock_key, client::new_storage_key());

  json::JsonValue document = json::JsonValue::empty_object();
  document.set("version", json::JsonValue::unsigned_number(kBackupVersion));
  document.set("installation", context.installation);
  document.set("account", context.account);
  document.set("key_id", context.id);
  // A copy of the unlock key is handed to sealing. The Key32 itself is kept to produce the hex
  // code below.
  VESK_ASSIGN_OR_RETURN(const Bytes sealed, vault.seal_vault(secret_copy(unlock_key.view())));
  document.set("sealed", base64_value(sealed));

  const SecretBytes document_text = json::compact_json(document);
  json::JsonValue reply = json::JsonValue::empty_object();
  // The document goes into the reply as a JSON string holding its compact text, not as a nested
  // object.
  reply.set("document", std::string(text_of(document_text)));
  reply.set("unlock_code", to_lower_hex(unlock_key.view()));
  return reply;
}

Result<json::JsonValue> restore_recovery_backup(const RequestContext& context, json::JsonView request) {
  const json::JsonView document = request.member("document");
  // Only the unsigned integer 1: 1.0, "1", -1 or 2 are refused.
  const json::JsonView version = document.member("version");
  if (version.unsigned_integer() != kBackupVersion) return CryptoError::Invalid;
  // The ids must equal the request's own, so a backup restores only for the same installation,
  // account and key id.
  VESK_TRY(require_string(document, "installation", context.installation));
  VESK_TRY(require_string(document, "account", context.account));
  VESK_TRY(require_string(document, "key_id", context.id));

  // The code is checked after the document's ids and before "sealed" is decoded, so a bad code
  // with matching ids answers Invalid without decoding anything.
  VESK_ASSIGN_OR_RETURN(SecretBytes unlock_key, unlock_key_of(request));
  // The label is built from the request's context, the same recovery_label open_vault uses for
  // this device.
  Bytes label = to_bytes(as_bytes(recovery_label(context)));
  VESK_ASSIGN_OR_RETURN(const SecretBytes sealed, base64_field(document, "sealed", kMaxBackupSealed));
  VESK_ASSIGN_OR_RETURN(const client::RecoveryVault vault,
                        client::RecoveryVault::restore(context.id, std::move(label), std::move(unlock_key),
                                                       view_of(sealed)));

  const json::JsonView persist = request.member("persist");
  // Only JSON true persists. False, a missing member or the string "true" leave the files
  // untouched.
  if (persist.boolean() == true) {
    VESK_ASSIGN_OR_RETURN(const Bytes resealed, vault.seal_vault(secret_copy(context.storage_key.view())));
    // write_new_file_synced refuses a name that already exists, so persisting where a vault file
    // is present answers Unavailable.
    VESK_TRY(write_new_file_synced(device_file_text(context, ".sealed"), resealed));
  }
  // The description of the restored vault is the reply whether or not it was written.
  return vault_description(context.id, vault);
}

}  // namespace vesk_crypto::host
