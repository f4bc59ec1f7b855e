/*
 * Both overloads pass the text to the shared escaper in vesk_text, so secret and public buffers
 * get the same escaped literal.
 */
#include "json/string_escape.h"

#include "text/json_escape.h"

namespace vesk_crypto::json {

void append_json_string(SecretBytes& out, std::string_view text) { vesk_text::append_json_string(out, text); }

void append_json_string(Bytes& out, std::string_view text) { vesk_text::append_json_string(out, text); }

}  // namespace vesk_crypto::json
