/*
 * Maps the request's "method" text to the handler that serves it, passing the request context and,
 * for handlers that read members, the whole request. A name is first narrowed by its length and
 * then compared in full, so each case compares at most two names. A missing, non-string or empty
 * "method", and any unknown name, ends as CryptoError::Invalid. Every handler's result except
 * messaging_command's is wrapped by reply_value.
 */
#include "bin/desktop/dispatch.h"

#include <optional>
#include <string>
#include <string_view>

#include "bin/desktop/backup_methods.h"
#include "bin/desktop/custodian_methods.h"
#include "bin/desktop/field_readers.h"
#include "bin/desktop/messaging.h"
#include "bin/desktop/vault_methods.h"

namespace vesk_crypto::host {

Result<ReplyValue> dispatch_method(const RequestContext& context, json::JsonView request) {
  const std::optional<std::string_view> name = request.member("method").string();
  // An empty name is refused here, so the switch only sees names of at least one character.
  if (!name || name->empty()) return CryptoError::Invalid;
  const std::string_view method = *name;

  // Selected by length, then the whole name compared.
  switch (method.size()) {
    case 13:
      if (method == "rewrapHistory") return reply_value(rewrap_history(context, request));
      break;
    case 16:
      if (method == "messagingCommand") return messaging_command(context, request);
      break;
    case 17:
      if (method == "openRecoveryVault") return reply_value(open_recovery_vault(context));
      break;
    case 18:
      if (method == "signRecoveryAction") return reply_value(sign_recovery_action(context, request));
      break;
    // Two method names are 19 characters long, so both are compared in this case.
    case 19:
      if (method == "openMessagingDevice") return reply_value(open_messaging_device(context, request));
      if (method == "createRecoveryVault") return reply_value(create_recovery_vault(context));
      break;
    case 20:
      if (method == "createRecoveryBackup") return reply_value(create_recovery_backup(context));
      break;
    case 21:
      if (method == "restoreRecoveryBackup") return reply_value(restore_recovery_backup(context, request));
      break;
    case 23:
      if (method == "signCustodianEnrollment") return reply_value(sign_custodian_enrollment(context, request));
      break;
    default:
      break;
  }
  // Reached by every unmatched name, including one whose length fits a case but whose text
  // differs, such as any 13-character name other than "rewrapHistory".
  return CryptoError::Invalid;
}

}  // namespace vesk_crypto::host
