/*
 * Reads the payload's conversation and client id, refuses either unless it is a lowercase UUID,
 * and builds the Context from the request's installation, those two texts and revision 0.
 */
#include "bin/desktop/conversation/history_context.h"

#include <string>

#include "bin/desktop/request/field_readers.h"

namespace vesk_crypto::host {

Result<Context> make_context(const RequestContext& context, json::JsonView payload) {
  VESK_ASSIGN_OR_RETURN(std::string conversation, string_field(payload, "conversation"));
  VESK_ASSIGN_OR_RETURN(std::string client_id, string_field(payload, "client_id"));
  if (!is_lowercase_uuid(conversation)) return CryptoError::Invalid;
  if (!is_lowercase_uuid(client_id)) return CryptoError::Invalid;
  return Context{context.installation, std::move(conversation), std::move(client_id), 0};
}

}  // namespace vesk_crypto::host
