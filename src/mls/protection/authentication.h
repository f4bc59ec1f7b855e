// private to src/mls
// authentication.h: authenticating framed content (RFC 9420 sections 6.1 and
// 6.2): the "FramedContentTBS" signature, ProposalRef, and PublicMessage with
// its membership tag.
//
// The caller does everything that needs the group's state: matching group id
// and epoch, checking that the sender's leaf is not blank, looking up the
// sender's signature key for verify_content, and keeping the transcript.
// FramedContentTBS and AuthenticatedContentTBM, which may hold application
// data, are built in wiping buffers.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/crypto/crypto.h"
#include "mls/wire/framing.h"
#include "mls/wire/types.h"

namespace vesk_crypto::mls {

// --- content authentication ---

// The encoded FramedContentTBS: version, wire format, content and, for member
// and new_member_commit senders, the group context of the current epoch.
Result<SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                       const GroupContext& context);

// Signs `content` for sending as `wire_format` with SignWithLabel(.,
// "FramedContentTBS", FramedContentTBS). The result's confirmation tag is
// empty: for a commit the caller sets it once the new epoch's confirmation key
// is known (see transcript_hash.h).
Result<AuthenticatedContent> sign_content(WireFormat wire_format, FramedContent content, const GroupContext& context,
                                          SigningKeyRef signing_key);

// Verifies the signature of `content` with the sender's signature public key,
// which the caller looks up from the sender (leaf, external sender or the
// commit's or key package's leaf node). CryptoError::Invalid when it fails,
// and also when a commit carries no confirmation tag.
Status verify_content(const AuthenticatedContent& content, const GroupContext& context,
                      ByteView signature_public_key);

// The ProposalRef of a proposal: MakeProposalRef over the encoded
// AuthenticatedContent that carried it. CryptoError::Invalid for content other
// than a proposal.
Result<ProposalRef> proposal_ref(const AuthenticatedContent& content);

// --- PublicMessage ---

// Wraps signed content (wire format PublicMessage) into a PublicMessage; for a
// member sender the membership tag is MAC(membership_key,
// AuthenticatedContentTBM). Application data is refused (CryptoError::Invalid):
// it must be sent as a PrivateMessage.
Result<PublicMessage> protect_public(const AuthenticatedContent& content, const GroupContext& context,
                                     ByteView membership_key);

// Unwraps a PublicMessage into AuthenticatedContent and, for a member sender,
// checks its membership tag with `membership_key`. Application data is refused.
// All failures are CryptoError::Invalid. The signature is left to
// verify_content.
Result<AuthenticatedContent> unprotect_public(const PublicMessage& message, const GroupContext& context,
                                              ByteView membership_key);

}  // namespace vesk_crypto::mls
