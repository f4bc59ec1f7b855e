/*
 * Checks a context and a recipient list, and only then builds the envelope associated data from
 * them: the label followed by a compact JSON array of the context and the recipient list, in the
 * caller's order.
 */
#include "recovery/envelope_aad.h"

#include "json/record_writer.h"
#include "records/signed_record.h"

namespace vesk_crypto::recovery {

namespace {

// True for 1 to max bytes; sizes are byte counts, not characters.
bool is_bounded_text(std::string_view text, std::size_t max) { return !text.empty() && text.size() <= max; }

}  // namespace

Result<Bytes> envelope_aad(const Context& context, std::span<const Recipient> recipients) {
  // Each of the context's three texts is 1 to 128 bytes.
  for (std::string_view text : {std::string_view(context.installation), std::string_view(context.conversation),
                                std::string_view(context.client_id)}) {
    if (!is_bounded_text(text, SignedRecord::kMaxContextText)) return CryptoError::Invalid;
  }
  // 1 to 10 recipients.
  if (recipients.empty() || recipients.size() > kMaxRecipients) return CryptoError::Invalid;
  // Each key id 1 to 128 bytes, each public key 32 bytes, no key id twice.
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    const Recipient& recipient = recipients[i];
    if (!is_bounded_text(recipient.key_id, kMaxKeyId)) return CryptoError::Invalid;
    if (recipient.public_key.size() != kRecipientPublicKeySize) return CryptoError::Invalid;
    // A quadratic scan is enough for at most ten recipients; two equal key ids fail even when
    // their public keys differ.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (recipients[earlier].key_id == recipient.key_id) return CryptoError::Invalid;
    }
  }

  // Every check runs before any writing, so a refused input never yields partial data.
  json::RecordWriter writer;
  writer.begin_array();
  context.serialize(writer);
  Recipient::serialize_list(writer, recipients);
  writer.end_array();
  // The label comes first, and the writer's text follows it.
  return labeled(kCompanyRecoveryLabel, view_of(writer.text_buffer()));
}

}  // namespace vesk_crypto::recovery
