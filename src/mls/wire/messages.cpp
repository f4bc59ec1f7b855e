// messages.cpp: TLS codecs of the RFC 9420 section 12 structures and the
// GroupInfo signature.
#include "mls/wire/messages.h"

#include <utility>

namespace vesk_crypto::mls {

namespace {

constexpr std::uint8_t kProposalOrRefProposal = 1;
constexpr std::uint8_t kProposalOrRefReference = 2;

// Reads one alternative of the Proposal body into the variant.
template <class T>
bool read_alternative(TlsReader& reader, Proposal& proposal) {
  // The body is decoded into a local and moved into the variant only on success. Any body error
  // marks the reader failed.
  T body{};
  if (!read(reader, body)) {
    reader.fail();
    return false;
  }
  proposal.body = std::move(body);
  return true;
}

}  // namespace

// struct {
//   PSKType psktype;
//   select (PreSharedKeyID.psktype) {
//     case external:   opaque psk_id<V>;
//     case resumption: ResumptionPSKUsage usage;
//                      opaque psk_group_id<V>;
//                      uint64 psk_epoch;
//   };
//   opaque psk_nonce<V>;
// } PreSharedKeyID;
void write(TlsWriter& writer, const PreSharedKeyID& psk) {
  writer.write_u8(static_cast<std::uint8_t>(psk.psk_type));
  // Only the fields of the selected PSK type are written, then psk_nonce for both types.
  switch (psk.psk_type) {
    case PskType::External:
      writer.write_opaque(psk.psk_id);
      break;
    case PskType::Resumption:
      writer.write_u8(static_cast<std::uint8_t>(psk.usage));
      writer.write_opaque(psk.psk_group_id);
      writer.write_u64(psk.psk_epoch);
      break;
    default:
      writer.fail();  // no encoding exists for another type
      // Returning here skips the nonce, since the writer is already failed.
      return;
  }
  writer.write_opaque(psk.psk_nonce);
}

bool read(TlsReader& reader, PreSharedKeyID& psk) {
  std::uint8_t type = 0;
  if (!reader.read_u8(type)) return false;
  // The struct is reset so that fields of the other PSK type from an earlier decode are cleared.
  psk = PreSharedKeyID{};
  psk.psk_type = static_cast<PskType>(type);
  switch (psk.psk_type) {
    case PskType::External:
      if (!reader.read_opaque(psk.psk_id)) return false;
      break;
    case PskType::Resumption: {
      std::uint8_t usage = 0;
      if (!reader.read_u8(usage) || !reader.read_opaque(psk.psk_group_id) || !reader.read_u64(psk.psk_epoch)) {
        return false;
      }
      // Any usage byte is kept as it is; no range check is made here.
      psk.usage = static_cast<ResumptionPskUsage>(usage);
      break;
    }
    default:
      // The body of an unknown PSK type has no known length.
      reader.fail();
      return false;
  }
  return reader.read_opaque(psk.psk_nonce);
}

// These codecs read and write through the box, decoding straight into the object it holds.
void write(TlsWriter& writer, const Add& add) { write(writer, *add.key_package); }
bool read(TlsReader& reader, Add& add) { return read(reader, *add.key_package); }

void write(TlsWriter& writer, const Update& update) { write(writer, *update.leaf_node); }
bool read(TlsReader& reader, Update& update) { return read(reader, *update.leaf_node); }

void write(TlsWriter& writer, const Remove& remove) { writer.write_u32(remove.removed.value); }
bool read(TlsReader& reader, Remove& remove) { return reader.read_u32(remove.removed.value); }

void write(TlsWriter& writer, const PreSharedKey& psk) { write(writer, *psk.psk); }
bool read(TlsReader& reader, PreSharedKey& psk) { return read(reader, *psk.psk); }

void write(TlsWriter& writer, const ReInit& reinit) {
  writer.write_opaque(reinit.group_id);
  writer.write_u16(reinit.version);
  writer.write_u16(reinit.cipher_suite);
  write(writer, reinit.extensions);
}

bool read(TlsReader& reader, ReInit& reinit) {
  return reader.read_opaque(reinit.group_id) && reader.read_u16(reinit.version) &&
         reader.read_u16(reinit.cipher_suite) && read(reader, reinit.extensions);
}

void write(TlsWriter& writer, const ExternalInit& init) { writer.write_opaque(init.kem_output); }
bool read(TlsReader& reader, ExternalInit& init) { return reader.read_opaque(init.kem_output); }

void write(TlsWriter& writer, const GroupContextExtensions& gce) { write(writer, gce.extensions); }
bool read(TlsReader& reader, GroupContextExtensions& gce) { return read(reader, gce.extensions); }

void write(TlsWriter& writer, const Proposal& proposal) {
  // The tag is derived from the variant index, so it always matches the body std::visit writes
  // next.
  writer.write_u16(static_cast<std::uint16_t>(proposal.type()));
  std::visit([&](const auto& body) { write(writer, body); }, proposal.body);
}

bool read(TlsReader& reader, Proposal& proposal) {
  std::uint16_t type = 0;
  if (!reader.read_u16(type)) return false;
  // The u16 is cast and switched on; a value naming none of the seven types reaches the failure
  // below.
  switch (static_cast<ProposalType>(type)) {
    case ProposalType::Add:
      return read_alternative<Add>(reader, proposal);
    case ProposalType::Update:
      return read_alternative<Update>(reader, proposal);
    case ProposalType::Remove:
      return read_alternative<Remove>(reader, proposal);
    case ProposalType::PreSharedKey:
      return read_alternative<PreSharedKey>(reader, proposal);
    case ProposalType::ReInit:
      return read_alternative<ReInit>(reader, proposal);
    case ProposalType::ExternalInit:
      return read_alternative<ExternalInit>(reader, proposal);
    case ProposalType::GroupContextExtensions:
      return read_alternative<GroupContextExtensions>(reader, proposal);
  }
  // A proposal body has no length prefix, so an unknown type cannot be skipped.
  reader.fail();
  return false;
}

void write(TlsWriter& writer, const ProposalOrRef& entry) {
  // A reference is written as tag 2 and an opaque. Any other entry must hold a boxed proposal,
  // written as tag 1 and the Proposal.
  if (const auto* reference = std::get_if<ProposalRef>(&entry.value)) {
    writer.write_u8(kProposalOrRefReference);
    writer.write_opaque(*reference);
  } else {
    writer.write_u8(kProposalOrRefProposal);
    write(writer, *entry.proposal());
  }
}

bool read(TlsReader& reader, ProposalOrRef& entry) {
  std::uint8_t type = 0;
  if (!reader.read_u8(type)) return false;
  if (type == kProposalOrRefProposal) {
    // The proposal is decoded in place inside its box and moved into the entry only on success.
    Boxed<Proposal> proposal;
    if (!read(reader, *proposal)) return false;
    entry.value = std::move(proposal);
    return true;
  }
  if (type == kProposalOrRefReference) {
    ProposalRef reference;
    if (!reader.read_opaque(reference)) return false;
    entry.value = std::move(reference);
    return true;
  }
  reader.fail();
  return false;
}

// struct {
//   ProposalOrRef proposals<V>;
//   optional<UpdatePath> path;
// } Commit;
void write(TlsWriter& writer, const Commit& commit) {
  // The proposals go as a length-prefixed vector, followed by a presence byte and, if it is set,
  // the UpdatePath.
  write_vector(writer, commit.proposals);
  writer.write_presence(commit.path.has_value());
  if (commit.path) write(writer, *commit.path);
}

bool read(TlsReader& reader, Commit& commit) {
  if (!read_vector(reader, commit.proposals)) return false;
  bool present = false;
  if (!reader.read_presence(present)) return false;
  // Reset before the presence test, so a commit without a path never keeps an earlier one.
  commit.path.reset();
  if (!present) return true;
  UpdatePath path;
  if (!read(reader, path)) {
    reader.fail();
    return false;
  }
  commit.path = std::move(path);
  return true;
}

void write(TlsWriter& writer, const EncryptedGroupSecrets& secrets) {
  writer.write_opaque(secrets.new_member);
  write(writer, secrets.encrypted_group_secrets);
}

bool read(TlsReader& reader, EncryptedGroupSecrets& secrets) {
  return reader.read_opaque(secrets.new_member) && read(reader, secrets.encrypted_group_secrets);
}

// struct {
//   CipherSuite cipher_suite;
//   EncryptedGroupSecrets secrets<V>;
//   opaque encrypted_group_info<V>;
// } Welcome;
void write(TlsWriter& writer, const Welcome& welcome) {
  writer.write_u16(welcome.cipher_suite);
  write_vector(writer, welcome.secrets);
  writer.write_opaque(welcome.encrypted_group_info);
}

bool read(TlsReader& reader, Welcome& welcome) {
  return reader.read_u16(welcome.cipher_suite) && read_vector(reader, welcome.secrets) &&
         reader.read_opaque(welcome.encrypted_group_info);
}

void write(SecretTlsWriter& writer, const PathSecret& secret) { writer.write_opaque(view_of(secret.path_secret)); }
bool read(TlsReader& reader, PathSecret& secret) { return reader.read_opaque(secret.path_secret); }

// struct {
//   opaque joiner_secret<V>;
//   optional<PathSecret> path_secret;
//   PreSharedKeyID psks<V>;
// } GroupSecrets;
void write(SecretTlsWriter& writer, const GroupSecrets& secrets) {
  // The joiner secret and path secret are written as views into the secret writer.
  writer.write_opaque(view_of(secrets.joiner_secret));
  writer.write_presence(secrets.path_secret.has_value());
  if (secrets.path_secret) write(writer, *secrets.path_secret);
  // write(PreSharedKeyID) takes only a TlsWriter, so the psks are encoded in a separate plain
  // writer. Any failure there is forwarded, and the finished bytes, which already carry their
  // vector length prefix, are appended raw.
  TlsWriter psks;
  write_vector(psks, secrets.psks);
  if (psks.failed()) writer.fail();
  writer.write_raw(psks.bytes());
}

bool read(TlsReader& reader, GroupSecrets& secrets) {
  if (!reader.read_opaque(secrets.joiner_secret)) return false;
  bool present = false;
  if (!reader.read_presence(present)) return false;
  // Reset so that an absent path secret clears one left from an earlier decode.
  secrets.path_secret.reset();
  if (present) {
    PathSecret path_secret;
    if (!read(reader, path_secret)) return false;
    secrets.path_secret = std::move(path_secret);
  }
  return read_vector(reader, secrets.psks);
}

// The encoding is built in a SecretTlsWriter and returned as its finished wiping buffer.
Result<SecretBytes> encode_secret(const PathSecret& secret) {
  SecretTlsWriter writer;
  write(writer, secret);
  return std::move(writer).finish();
}

Result<SecretBytes> encode_secret(const GroupSecrets& secrets) {
  SecretTlsWriter writer;
  write(writer, secrets);
  return std::move(writer).finish();
}

namespace {

// struct {
//   GroupContext group_context;
//   Extension extensions<V>;
//   MAC confirmation_tag;
//   uint32 signer;
// } GroupInfoTBS;
void write_group_info_tbs(TlsWriter& writer, const GroupInfo& info) {
  // These are the GroupInfoTBS fields. The helper is shared by write() and group_info_tbs(), so
  // the signature always covers exactly the bytes that precede it.
  write(writer, info.group_context);
  write(writer, info.extensions);
  writer.write_opaque(info.confirmation_tag);
  writer.write_u32(info.signer.value);
}

}  // namespace

void write(TlsWriter& writer, const GroupInfo& info) {
  write_group_info_tbs(writer, info);
  writer.write_opaque(info.signature);
}

// The fields are read in the order that write_group_info_tbs writes them, with the signature last.
bool read(TlsReader& reader, GroupInfo& info) {
  return read(reader, info.group_context) && read(reader, info.extensions) &&
         reader.read_opaque(info.confirmation_tag) && reader.read_u32(info.signer.value) &&
         reader.read_opaque(info.signature);
}

Result<Bytes> group_info_tbs(const GroupInfo& info) {
  TlsWriter writer;
  write_group_info_tbs(writer, info);
  return std::move(writer).finish();
}

}  // namespace vesk_crypto::mls
