// append_json_string: writes a JSON string literal with the one escaping used
// by every JSON text this program writes, records and host replies alike (the
// table in text/json_escape.h). The bytes are copied as given; callers pass
// valid UTF-8.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto::json {

void append_json_string(SecretBytes& out, std::string_view text);
// The same into a buffer of public text (associated data, ids).
void append_json_string(Bytes& out, std::string_view text);

}  // namespace vesk_crypto::json
