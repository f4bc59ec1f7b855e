// private to src/client
// Custodian enrollment statements: the checks a recovery vault makes before
// it signs one, and the enrollment signing bytes.
//
// A statement is one whole JSON text (white space may follow) that is an
// array of exactly seven strings:
//   1 "vesk/custodian-key/v1"
//   2 the installation id, the fourth piece of the vault label
//   3 the account id, the fifth piece of the vault label
//   4 the vault id, byte for byte
//   5 any text of 1 to 100 bytes
//   6 the vault's recovery public key, padded standard base64
//   7 the vault's signature public key, padded standard base64
// where the vault label is "vesk/recovery/v1/<installation>/<account>/<id>".
// Enrollment signing bytes: "vesk/custodian-key/v1", one NUL byte, then the
// statement bytes exactly as received.
//
// RecoveryVault::sign_enrollment runs check_enrollment_statement, takes its
// lock, runs check_enrollment_keys with its own keys, then signs with
// sign_enrollment_statement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace vesk_crypto::client {

inline constexpr std::size_t kMaxEnrollmentNote = 100;

// Strings 1 to 5 and the label form: returns the seven strings, or
// CryptoError::Invalid when the statement is not one JSON array of strings,
// the label is not UTF-8, the statement does not hold exactly seven strings,
// the label is not six pieces beginning "vesk", "recovery", "v1", or strings
// 1 to 5 are not as above.
Result<std::vector<std::string>> check_enrollment_statement(ByteView statement, std::string_view vault_id,
                                                            ByteView vault_label);

// Strings 6 and 7 against the vault's keys: CryptoError::Unverified when
// string 6 is not the base64 of the recovery public key or string 7 not the
// base64 of the signature public key. `strings` is the output of
// check_enrollment_statement.
Status check_enrollment_keys(const std::vector<std::string>& strings, ByteView recovery_public_key,
                             ByteView signing_public_key);

// The 22-byte label with its NUL, then the statement.
Bytes enrollment_signing_bytes(ByteView statement);

// The 64-byte Ed25519 signature over the enrollment signing bytes with the
// vault's signing seed; CryptoError::Invalid if signing fails. The checks
// above come first; this signs whatever it is given.
Result<Bytes> sign_enrollment_statement(const SecretBytes& signing_seed, ByteView statement);

// The whole signing core in one call: check_enrollment_statement,
// check_enrollment_keys with the vault's two public keys, then
// sign_enrollment_statement; the first failure is returned.
Result<Bytes> sign_enrollment(const SecretBytes& signing_seed, ByteView statement, std::string_view vault_id,
                              ByteView vault_label, ByteView recovery_public_key, ByteView signing_public_key);

}  // namespace vesk_crypto::client
