// messages.h: the handshake structures of RFC 9420 section 12 and their TLS
// codecs: the seven proposal types (Add, Update, Remove, PreSharedKey, ReInit,
// ExternalInit, GroupContextExtensions) with PreSharedKeyID, ProposalOrRef,
// Commit, Welcome with EncryptedGroupSecrets, GroupSecrets with PathSecret,
// and GroupInfo with its GroupInfoTBS signature.
//
// Decoders follow the codec convention of types.h: they check structure only
// (no key sizes, no semantics) and work for any cipher suite. A proposal type
// outside the seven cannot be skipped, because a proposal body carries no
// length prefix; such a proposal (and any commit that carries it) is refused
// at decode time.
//
// GroupSecrets and PathSecret hold key-schedule secrets: they live in
// SecretBytes and encode only into a SecretTlsWriter (encode_secret).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "mls/wire/leaf_node.h"
#include "mls/wire/boxed.h"
#include "mls/wire/codec.h"
#include "mls/wire/key_package.h"
#include "mls/wire/types.h"
#include "mls/wire/update_path.h"

namespace vesk_crypto::mls {

// HashReference values (RFC 9420 section 5.2): MakeKeyPackageRef and
// MakeProposalRef outputs, carried as opaque<V>.
using KeyPackageRef = Bytes;
using ProposalRef = Bytes;

enum class PskType : std::uint8_t { External = 1, Resumption = 2 };
// Values outside the three named ones decode and re-encode unchanged; their
// meaning is judged by validation, not by the codec.
enum class ResumptionPskUsage : std::uint8_t { Application = 1, Reinit = 2, Branch = 3 };

// PreSharedKeyID: an external PSK named by psk_id, or a resumption PSK named by
// (usage, psk_group_id, psk_epoch); psk_nonce in both cases. Only the fields of
// the selected type are encoded.
struct PreSharedKeyID {
  PskType psk_type = PskType::External;
  Bytes psk_id;                                                  // external
  ResumptionPskUsage usage = ResumptionPskUsage::Application;    // resumption
  Bytes psk_group_id;                                            // resumption
  std::uint64_t psk_epoch = 0;                                   // resumption
  Bytes psk_nonce;
  bool operator==(const PreSharedKeyID&) const = default;
};

// The large members of proposals are boxed (see boxed.h): a Proposal then
// takes a few dozen bytes however short its encoding.
struct Add {
  Boxed<KeyPackage> key_package;
};

struct Update {
  Boxed<LeafNode> leaf_node;
};

struct Remove {
  LeafIndex removed;
};

struct PreSharedKey {
  Boxed<PreSharedKeyID> psk;
};

struct ReInit {
  Bytes group_id;
  std::uint16_t version = kProtocolVersionMls10;
  std::uint16_t cipher_suite = kCipherSuite;
  std::vector<Extension> extensions;
};

struct ExternalInit {
  Bytes kem_output;
};

struct GroupContextExtensions {
  std::vector<Extension> extensions;
};

// Proposal: one of the seven proposal types. The alternative's position in the
// variant is its ProposalType value minus one.
struct Proposal {
  std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions> body;

  ProposalType type() const { return static_cast<ProposalType>(body.index() + 1); }
};

// ProposalOrRef: a proposal carried by value, or the ProposalRef of a proposal
// sent earlier in the epoch. The proposal is boxed: a commit may carry
// hundreds of thousands of entries of two or a few bytes each, and each must
// cost memory of the order of its encoding.
struct ProposalOrRef {
  std::variant<ProposalRef, Boxed<Proposal>> value;

  bool is_reference() const { return std::holds_alternative<ProposalRef>(value); }
  // The proposal carried by value, or nullptr for a reference.
  const Proposal* proposal() const {
    const auto* boxed = std::get_if<Boxed<Proposal>>(&value);
    return boxed == nullptr ? nullptr : &**boxed;
  }
  // The reference, or nullptr for a proposal carried by value.
  const ProposalRef* reference() const { return std::get_if<ProposalRef>(&value); }
};

struct Commit {
  std::vector<ProposalOrRef> proposals;
  std::optional<UpdatePath> path;
};

struct EncryptedGroupSecrets {
  KeyPackageRef new_member;
  HpkeCiphertext encrypted_group_secrets;
  bool operator==(const EncryptedGroupSecrets&) const = default;
};

struct Welcome {
  std::uint16_t cipher_suite = kCipherSuite;
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;
  bool operator==(const Welcome&) const = default;
};

struct PathSecret {
  SecretBytes path_secret;
};

// GroupSecrets: what a Welcome encrypts to each new member's init key.
struct GroupSecrets {
  SecretBytes joiner_secret;
  std::optional<PathSecret> path_secret;
  std::vector<PreSharedKeyID> psks;
};

struct GroupInfo {
  GroupContext group_context;
  std::vector<Extension> extensions;
  Bytes confirmation_tag;
  LeafIndex signer;
  Bytes signature;  // SignWithLabel(., "GroupInfoTBS", GroupInfoTBS)
  bool operator==(const GroupInfo&) const = default;
};

// --- codecs (see types.h for the convention) ---

void write(TlsWriter& writer, const PreSharedKeyID& psk);
bool read(TlsReader& reader, PreSharedKeyID& psk);

// The bare proposal structures (Add, Update, ...) as they appear inside a
// Proposal after its proposal_type.
void write(TlsWriter& writer, const Add& add);
bool read(TlsReader& reader, Add& add);
void write(TlsWriter& writer, const Update& update);
bool read(TlsReader& reader, Update& update);
void write(TlsWriter& writer, const Remove& remove);
bool read(TlsReader& reader, Remove& remove);
void write(TlsWriter& writer, const PreSharedKey& psk);
bool read(TlsReader& reader, PreSharedKey& psk);
void write(TlsWriter& writer, const ReInit& reinit);
bool read(TlsReader& reader, ReInit& reinit);
void write(TlsWriter& writer, const ExternalInit& init);
bool read(TlsReader& reader, ExternalInit& init);
void write(TlsWriter& writer, const GroupContextExtensions& gce);
bool read(TlsReader& reader, GroupContextExtensions& gce);

// Proposal: proposal_type then the body. Unknown proposal types are refused.
void write(TlsWriter& writer, const Proposal& proposal);
bool read(TlsReader& reader, Proposal& proposal);
// ProposalOrRef: type proposal(1) or reference(2); other types are refused.
void write(TlsWriter& writer, const ProposalOrRef& entry);
bool read(TlsReader& reader, ProposalOrRef& entry);
void write(TlsWriter& writer, const Commit& commit);
bool read(TlsReader& reader, Commit& commit);

void write(TlsWriter& writer, const EncryptedGroupSecrets& secrets);
bool read(TlsReader& reader, EncryptedGroupSecrets& secrets);
void write(TlsWriter& writer, const Welcome& welcome);
bool read(TlsReader& reader, Welcome& welcome);

void write(SecretTlsWriter& writer, const PathSecret& secret);
bool read(TlsReader& reader, PathSecret& secret);
void write(SecretTlsWriter& writer, const GroupSecrets& secrets);
bool read(TlsReader& reader, GroupSecrets& secrets);
// The encoding of a secret-bearing structure, in a wiping buffer.
Result<SecretBytes> encode_secret(const PathSecret& secret);
Result<SecretBytes> encode_secret(const GroupSecrets& secrets);

void write(TlsWriter& writer, const GroupInfo& info);
bool read(TlsReader& reader, GroupInfo& info);

// --- GroupInfo signature ---

// The encoded GroupInfoTBS: every GroupInfo field above `signature`.
Result<Bytes> group_info_tbs(const GroupInfo& info);
// Signing and verifying it: protection/group_info_signature.h.

}  // namespace vesk_crypto::mls
