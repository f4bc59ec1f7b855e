// restore_vault_file: the reading half of open_vault, for a vault file named
// by its path text, id and label, opened with a key of any length (a key that
// is not 32 bytes fails in RecoveryVault::restore). In this order: a file that
// cannot be reached is CryptoError::Unavailable; one above 67,108,864 bytes is
// CryptoError::Invalid, without being read; a failed read is
// CryptoError::Unavailable; then RecoveryVault::restore's result. The key is
// wiped on every path.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "client/recovery_vault.h"

namespace vesk_crypto::host {

Result<client::RecoveryVault> restore_vault_file(const std::string& file_text, std::string id, Bytes label,
                                                 SecretBytes key);

}  // namespace vesk_crypto::host
