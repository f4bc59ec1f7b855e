#include "bin/desktop/dispatch.h"

#include <string>
#include <string_view>

#include "bin/desktop/backup_methods.h"
#include "bin/desktop/custodian_methods.h"
#include "bin/desktop/field_readers.h"
#include "bin/desktop/messaging.h"
#include "bin/desktop/vault_methods.h"

namespace vesk_crypto::host {

Result<json::JsonValue> dispatch_method(const RequestContext& context, const json::JsonValue& request) {
  const json::JsonValue& method_member = member_or_null(request, "method");
  if (!method_member.is_string() || method_member.as_string().empty()) return CryptoError::Invalid;
  const std::string_view method = method_member.as_string();

  // Selected by length, then the whole name compared.
  switch (method.size()) {
    case 13:
      if (method == "rewrapHistory") return rewrap_history(context, request);
      break;
    case 16:
      if (method == "messagingCommand") return messaging_command(context, request);
      break;
    case 17:
      if (method == "openRecoveryVault") return open_recovery_vault(context);
      break;
    case 18:
      if (method == "signRecoveryAction") return sign_recovery_action(context, request);
      break;
    case 19:
      if (method == "openMessagingDevice") return open_messaging_device(context, request);
      if (method == "createRecoveryVault") return create_recovery_vault(context);
      break;
    case 20:
      if (method == "createRecoveryBackup") return create_recovery_backup(context);
      break;
    case 21:
      if (method == "restoreRecoveryBackup") return restore_recovery_backup(context, request);
      break;
    case 23:
      if (method == "signCustodianEnrollment") return sign_custodian_enrollment(context, request);
      break;
    default:
      break;
  }
  return CryptoError::Invalid;
}

}  // namespace vesk_crypto::host
