/*
 * Signs and verifies a GroupInfo under the "GroupInfoTBS" label; both sides encode the
 * to-be-signed bytes with group_info_tbs, so sign_group_info must run after every field that
 * encoding covers is set.
 */
#include "mls/protection/group_info_signature.h"

namespace vesk_crypto::mls {

namespace {

constexpr std::string_view kGroupInfoLabel = "GroupInfoTBS";

}  // namespace

Status sign_group_info(GroupInfo& info, SigningKeyRef signing_key) {
  VESK_ASSIGN_OR_RETURN(Bytes tbs, group_info_tbs(info));
  VESK_ASSIGN_OR_RETURN(info.signature, sign_with_label(signing_key, kGroupInfoLabel, tbs));
  return ok_status();
}

Status verify_group_info(const GroupInfo& info, ByteView signature_public_key) {
  VESK_ASSIGN_OR_RETURN(Bytes tbs, group_info_tbs(info));
  if (!verify_with_label(signature_public_key, kGroupInfoLabel, tbs, info.signature)) return CryptoError::Invalid;
  return ok_status();
}

}  // namespace vesk_crypto::mls
