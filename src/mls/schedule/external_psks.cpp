#include "mls/schedule/external_psks.h"

#include "mls/schedule/key_schedule.h"

namespace vesk_crypto::mls {

void ExternalPsks::set(ByteView psk_id, SecretBytes psk) { psks_[to_bytes(psk_id)] = std::move(psk); }

const SecretBytes* ExternalPsks::find(ByteView psk_id) const {
  auto found = psks_.find(to_bytes(psk_id));
  return found == psks_.end() ? nullptr : &found->second;
}

Result<SecretBytes> resolve_psk_secret(const std::vector<PreSharedKeyID>& ids, const ExternalPsks& psks) {
  std::vector<PskInput> inputs;
  inputs.reserve(ids.size());
  for (const PreSharedKeyID& id : ids) {
    // Resumption PSKs come from past epochs, which are not kept.
    if (id.psk_type != PskType::External) return CryptoError::Invalid;
    // The client must be in possession of every PSK named.
    const SecretBytes* psk = psks.find(id.psk_id);
    if (psk == nullptr) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(Bytes encoded_id, tls_encode(id));
    inputs.push_back(PskInput{std::move(encoded_id), *psk});
  }
  return compute_psk_secret(inputs);
}

}  // namespace vesk_crypto::mls
