/*
 * Maps the request's "method" name to its handler and runs it. The name is looked up in a fixed
 * table of name and function pairs. Handlers with their own result types are wrapped in lambdas
 * that pass the result through reply_value, so every entry shares one signature. The dispatcher
 * only selects a handler; each handler reads what it needs from the context and the request.
 */
#include "bin/desktop/loop/dispatch.h"

#include <optional>
#include <string>
#include <string_view>

#include "bin/desktop/vault/backup_methods.h"
#include "bin/desktop/vault/custodian_methods.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/messaging/messaging.h"
#include "bin/desktop/request/named_table.h"
#include "bin/desktop/vault/vault_methods.h"

namespace vesk_crypto::host {

namespace {

// Every method, read from the whole request line.
using Method = Result<ReplyValue> (*)(const RequestContext& context, json::JsonView request);

// Entries whose handler needs nothing from the request leave the JSON parameter unnamed.
// messaging_command already has the shared signature, so it is stored directly.
constexpr Named<Method> kMethods[] = {
    {"rewrapHistory",
     [](const RequestContext& context, json::JsonView request) {
       return reply_value(rewrap_history(context, request));
     }},
    {"messagingCommand", messaging_command},
    {"openRecoveryVault",
     [](const RequestContext& context, json::JsonView) { return reply_value(open_recovery_vault(context)); }},
    {"signRecoveryAction",
     [](const RequestContext& context, json::JsonView request) {
       return reply_value(sign_recovery_action(context, request));
     }},
    {"openMessagingDevice",
     [](const RequestContext& context, json::JsonView request) {
       return reply_value(open_messaging_device(context, request));
     }},
    {"createRecoveryVault",
     [](const RequestContext& context, json::JsonView) { return reply_value(create_recovery_vault(context)); }},
    {"createRecoveryBackup",
     [](const RequestContext& context, json::JsonView) { return reply_value(create_recovery_backup(context)); }},
    {"restoreRecoveryBackup",
     [](const RequestContext& context, json::JsonView request) {
       return reply_value(restore_recovery_backup(context, request));
     }},
    {"signCustodianEnrollment",
     [](const RequestContext& context, json::JsonView request) {
       return reply_value(sign_custodian_enrollment(context, request));
     }},
};

}  // namespace

Result<ReplyValue> dispatch_method(const RequestContext& context, json::JsonView request) {
  // The optional is empty when "method" is absent or is not a JSON string, for example a number.
  const std::optional<std::string_view> name = request.member("method").string();
  if (!name) return CryptoError::Invalid;
  // Names are compared whole and exactly: another case is another name.
  const Method method = find_named(kMethods, *name);
  // No table entry matched, so the request is refused without running any handler.
  if (method == nullptr) return CryptoError::Invalid;
  // The handler gets the whole request rather than a single member, so it can read any field
  // beside "method".
  return method(context, request);
}

}  // namespace vesk_crypto::host
