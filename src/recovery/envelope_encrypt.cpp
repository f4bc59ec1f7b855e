#include "recovery/envelope_encrypt.h"

#include <utility>
#include <vector>

#include "base/random.h"
#include "base/seal.h"
#include "hpke/hpke.h"
#include "json/record_writer.h"
#include "recovery/envelope_aad.h"
#include "recovery/wrapped_key_codec.h"
#include "records/envelope.h"
#include "records/wrapped_key.h"

namespace vesk_crypto::recovery {

namespace {

// Wraps the content key for one recipient: SealBase(pkR, info, aad, key).
Result<WrappedKey> wrap_content_key(const Key32& content_key, const Recipient& recipient, ByteView aad) {
  Result<hpke::Sealed> sealed =
      hpke::seal_base(recipient.public_key, as_bytes(kCompanyRecoveryLabel), aad, content_key.view());
  if (!sealed.ok()) return CryptoError::Invalid;
  Result<Bytes> encoded = encode_wrapped_hpke(sealed->enc, sealed->ciphertext);
  if (!encoded.ok()) return CryptoError::Invalid;
  return WrappedKey{recipient, std::move(encoded).value()};
}

}  // namespace

Result<Bytes> encrypt(const SignedRecord& record, std::span<const Recipient> recipients) {
  // The record must verify against its own context and sender.
  VESK_TRY(record.verify(record.context, record.sender));
  // Associated data over the context and the exact recipient list.
  Result<Bytes> aad = envelope_aad(record.context, recipients);
  if (!aad.ok()) return CryptoError::Invalid;
  // A fresh content key, wiped when it goes out of scope.
  Result<Key32> content_key = random_key();
  if (!content_key.ok()) return content_key.error();
  // The record's JSON text: a secret buffer (it holds the body).
  const SecretBytes record_text = json::record_text(record);
  if (record_text.size() > kMaxRecordText) return CryptoError::Invalid;
  // One wrap per recipient, in list order.
  Envelope envelope;
  envelope.version = 1;
  envelope.context = record.context;
  envelope.recipients.reserve(recipients.size());
  for (const Recipient& recipient : recipients) {
    Result<WrappedKey> wrapped = wrap_content_key(*content_key, recipient, *aad);
    if (!wrapped.ok()) return CryptoError::Invalid;
    envelope.recipients.push_back(std::move(wrapped).value());
  }
  // Seal the record text under the content key and the same associated data.
  Result<Bytes> sealed = seal(*content_key, *aad, view_of(record_text));
  if (!sealed.ok()) return CryptoError::Invalid;
  envelope.ciphertext = std::move(sealed).value();
  // The envelope's text holds only public values.
  return to_public_copy(json::record_text(envelope));
}

bool same_recipients(std::span<const Recipient> first, std::span<const Recipient> second) {
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].key_id != second[i].key_id || !equal_bytes(first[i].public_key, second[i].public_key)) {
      return false;
    }
  }
  return true;
}

}  // namespace vesk_crypto::recovery
