/*
 * Checks and signs custodian enrollment statements. check_enrollment_statement parses the
 * statement as one JSON array of strings, then checks the count, the vault label's form and
 * strings 1 to 5. check_enrollment_keys compares strings 6 and 7 with the base64 of the vault's
 * two public keys. The signed bytes are the NUL-terminated tag followed by the statement.
 * sign_enrollment chains these steps and returns the first failure.
 */
#include "client/enrollment.h"

#include "base/base64.h"
#include "base/ed25519.h"
#include "delivery/identity_label.h"
#include "json/record_reader.h"

namespace vesk_crypto::client {

namespace {

// "vesk/custodian-key/v1" and its NUL separator: 22 bytes.
constexpr std::string_view kEnrollmentSigningLabel{"vesk/custodian-key/v1\0", 22};
// The same 21 characters without the NUL; string 1 must equal exactly this.
constexpr std::string_view kEnrollmentTag = "vesk/custodian-key/v1";

constexpr std::size_t kStatementStrings = 7;

Result<std::string> read_text(json::RecordReader& reader) { return reader.read_text(); }

}  // namespace

Result<std::vector<std::string>> check_enrollment_statement(ByteView statement, std::string_view vault_id,
                                                            ByteView vault_label) {
  // One whole JSON array of strings.
  Result<std::vector<std::string>> strings =
      json::read_whole_text(statement, [](json::RecordReader& reader) { return reader.read_list(read_text); });
  // Every reader failure, whether bad JSON, extra text after the array or a non-string element, is
  // reported as Invalid.
  if (!strings.ok()) return CryptoError::Invalid;
  // The vault label must be UTF-8.
  const auto pieces = delivery::split_identity_label(vault_label);
  if (!pieces) return CryptoError::Invalid;
  // Seven strings; a label of the vault form; strings 1 to 5 as required.
  const std::vector<std::string>& s = *strings;
  // The count is checked before any indexing of s[0] to s[4], so a statement of 8 strings is
  // refused even if its first seven match.
  if (s.size() != kStatementStrings) return CryptoError::Invalid;
  if (!delivery::has_label_form(*pieces, "recovery")) return CryptoError::Invalid;
  if (s[0] != kEnrollmentTag) return CryptoError::Invalid;
  if (s[1] != (*pieces)[delivery::kInstallationPiece]) return CryptoError::Invalid;
  if (s[2] != (*pieces)[delivery::kAccountPiece]) return CryptoError::Invalid;
  if (s[3] != vault_id) return CryptoError::Invalid;
  // The note is measured in bytes, not characters: 100 bytes passes, while 0 or 101 bytes is
  // refused.
  if (s[4].empty() || s[4].size() > kMaxEnrollmentNote) return CryptoError::Invalid;
  return strings;
}

Status check_enrollment_keys(const std::vector<std::string>& strings, ByteView recovery_public_key,
                             ByteView signing_public_key) {
  // The count is checked again because this function may be handed any vector, and strings[5] and
  // strings[6] are read below.
  if (strings.size() != kStatementStrings) return CryptoError::Invalid;
  // The vault's recovery public key.
  if (strings[5] != base64_encode(recovery_public_key)) return CryptoError::Unverified;
  // The vault's signature public key.
  if (strings[6] != base64_encode(signing_public_key)) return CryptoError::Unverified;
  return ok_status();
}

Bytes enrollment_signing_bytes(ByteView statement) { return labeled(kEnrollmentSigningLabel, statement); }

Result<Bytes> sign_enrollment_statement(const SecretBytes& signing_seed, ByteView statement) {
  Result<Bytes> signature = ed25519::sign(signing_seed, enrollment_signing_bytes(statement));
  // Any signing failure is reported as Invalid, whatever code ed25519::sign gave.
  if (!signature.ok()) return CryptoError::Invalid;
  return signature;
}

Result<Bytes> sign_enrollment(const SecretBytes& signing_seed, ByteView statement, std::string_view vault_id,
                              ByteView vault_label, ByteView recovery_public_key, ByteView signing_public_key) {
  Result<std::vector<std::string>> strings = check_enrollment_statement(statement, vault_id, vault_label);
  // Form errors come back before the keys are compared, so only a well-formed statement can
  // produce Unverified.
  if (!strings.ok()) return strings.error();
  VESK_TRY(check_enrollment_keys(*strings, recovery_public_key, signing_public_key));
  return sign_enrollment_statement(signing_seed, statement);
}

}  // namespace vesk_crypto::client
