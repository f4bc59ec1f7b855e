// private to src/durable
// The JSON texts that the message and membership operations build and hand to
// commit_changes. Texts that carry a history body are secrets: they travel in
// SecretBytes, and a writer's plain buffer is wiped once it has been copied.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "records/signed_record.h"

namespace vesk_crypto::durable {

// Moves a written text into a wiping buffer and wipes the plain one; a
// writer's failure code passes through.
Result<SecretBytes> into_secret(Result<Bytes> text);

// The compact SignedRecord JSON text of `record`.
SecretBytes signed_record_text(const SignedRecord& record);

// The audience as a signed record carries it: sorted bytewise, repeats removed.
std::vector<std::string> normalized_audience(std::vector<std::string> audience);

}  // namespace vesk_crypto::durable
