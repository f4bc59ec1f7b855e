#include "delivery/delivery_statement.h"

#include <array>
#include <string_view>

#include "base/digest.h"
#include "base/ed25519.h"
#include "delivery/identity_label.h"

namespace vesk_crypto::delivery {

namespace {

// "vesk/delivery/v1" and its NUL separator: 17 bytes.
constexpr std::string_view kDeliveryLabel{"vesk/delivery/v1\0", 17};

constexpr std::array<std::string_view, 5> kKinds = {"edit", "message", "commit", "reaction", "bootstrap"};

bool is_known_kind(std::string_view kind) {
  for (std::string_view known : kKinds) {
    if (kind == known) return true;
  }
  return false;
}

// The delivered blob's digest as the statement writes it.
bool digest_matches(ByteView blob, std::string_view expected) {
  return to_lower_hex(sha256(blob)) == expected;
}

}  // namespace

Result<Statement> check_statement(ByteView payload, ByteView identity_label) {
  // Bounded before it is read.
  if (payload.size() > kMaxStatementPayload) return CryptoError::Invalid;
  // One whole Statement text.
  Result<Statement> statement = Statement::from_json(payload);
  if (!statement.ok()) return CryptoError::Invalid;
  // The label must be UTF-8.
  const auto pieces = split_identity_label(identity_label);
  if (!pieces) return CryptoError::Invalid;
  // Six pieces, beginning "vesk", "mls", "v1".
  if (!has_label_form(*pieces, "mls")) return CryptoError::Unverified;
  // The statement names the signing device's installation and device.
  if ((*pieces)[kInstallationPiece] != statement->installation || (*pieces)[kOwnerPiece] != statement->device) {
    return CryptoError::Unverified;
  }
  // At most 1,024 packages.
  if (statement->packages.size() > kMaxPackages) return CryptoError::Unverified;
  // One of the five kinds, exactly.
  if (!is_known_kind(statement->kind)) return CryptoError::Unverified;
  return statement;
}

Bytes delivery_signing_bytes(ByteView payload) { return labeled(kDeliveryLabel, payload); }

Result<Bytes> sign_statement(const SecretBytes& signing_seed, ByteView own_identity_label, ByteView payload) {
  VESK_TRY(check_statement(payload, own_identity_label));
  Result<Bytes> signature = ed25519::sign(signing_seed, delivery_signing_bytes(payload));
  if (!signature.ok()) return CryptoError::Invalid;
  return signature;
}

Status verify_delivery(IdentityPin sender, Bytes payload, Bytes signature, Bytes ciphertext, Bytes welcome) {
  // The statement, tied to the sender's identity label.
  Result<Statement> statement = check_statement(payload, sender.credential);
  if (!statement.ok()) return statement.error();
  // 2-3. The digests of what actually arrived.
  if (!digest_matches(ciphertext, statement->ciphertext)) return CryptoError::Invalid;
  if (!digest_matches(welcome, statement->welcome)) return CryptoError::Invalid;
  // The sender's signature over the payload as received.
  if (!ed25519::verify(sender.signing_key, delivery_signing_bytes(payload), signature)) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace vesk_crypto::delivery
