// mls_driver: one MLS member of our MLS layer, driven one step per
// invocation, for the interoperability check against an independent RFC 9420
// implementation (run.mjs). Not part of the product.
//
//   mls_driver MEMBER_FILE COMMAND [ARGS...]
//
// The member's state (identity, signer, group id, every KeyValueStore entry)
// lives in MEMBER_FILE (member_file.h) and is written back only when the step
// succeeded, as the device database does. Byte strings go in and out as
// lowercase hex; an argument "@PATH" reads the hex from a file. Each
// invocation prints one JSON object on one line; a failed step prints
// {"error":"Invalid"|"Unverified"|"Unavailable","step":...} and exits 1.
//
// Commands:
//   init IDENTITY                 a new member (Ed25519 signer, basic credential)
//   key-package                   {"key_package"}: a KeyPackage (not in an MLSMessage)
//   create-group GROUP_ID         a one-member group at epoch 0; prints the status
//   commit [add=KP]... [remove=LEAF]...
//                                 {"commit","welcome"}: Adds and Removes with a path,
//                                 kept pending; no argument is a path-only commit
//   merge-pending | discard-pending
//   join WELCOME                  joins from an MLSMessage Welcome (ratchet tree
//                                 from its extension); prints the status
//   process MESSAGE               {"kind":"application","sender","plaintext"} |
//                                 {"kind":"proposal","sender","type"} |
//                                 {"kind":"commit","committer","removed_self",...}
//                                 (a commit is staged and merged at once)
//   encrypt PLAINTEXT             {"message"}: an application PrivateMessage
//   status                        {"epoch","active","own_leaf","members",
//                                  "epoch_authenticator","exporter"}
// The exporter value is MLS-Exporter("interop", "", 32) of the current epoch.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "member_file.h"
#include "mls/group/group.h"
#include "mls/group/group_state.h"
#include "mls/group/group_welcome.h"
#include "mls/group/key_package_store.h"
#include "mls/group/signer_store.h"
#include "mls/group/storage_keys.h"
#include "mls/schedule/key_schedule.h"
#include "mls/wire/mls_message.h"
#include "support/outcome.h"

namespace vesk_interop {
namespace {

using namespace vesk_crypto;
using namespace vesk_crypto::mls;

constexpr std::string_view kExporterLabel = "interop";
constexpr std::size_t kExporterLength = 32;

// A failed step: its name and the layer's error code.
struct Failure {
  std::string step;
  CryptoError error;
};

// Hex of either case, after dropping the line end or spaces a file may close with.
std::optional<Bytes> unhex(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return from_hex(text);
}

// A hex argument, or the hex content of the file named after '@'.
Result<Bytes> bytes_argument(const std::string& argument) {
  std::string text = argument;
  if (!argument.empty() && argument[0] == '@') {
    std::ifstream file(argument.substr(1), std::ios::binary);
    if (!file) return CryptoError::Unavailable;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
  }
  auto bytes = unhex(text);
  if (!bytes.has_value()) return CryptoError::Invalid;
  return std::move(*bytes);
}

// A leaf index in decimal.
Result<std::uint32_t> leaf_argument(std::string_view text) {
  if (text.empty() || text.size() > 9) return CryptoError::Invalid;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return CryptoError::Invalid;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

std::uint64_t now_seconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// A small writer of one-line JSON objects (keys and values need no escaping:
// names are ours, byte strings are hex).
class JsonObject {
 public:
  JsonObject& field(std::string_view name, std::string_view raw) {
    text_ += first_ ? "{" : ",";
    first_ = false;
    text_ += "\"";
    text_ += name;
    text_ += "\":";
    text_ += raw;
    return *this;
  }
  JsonObject& string(std::string_view name, std::string_view value) {
    return field(name, "\"" + std::string(value) + "\"");
  }
  JsonObject& bytes(std::string_view name, ByteView value) { return string(name, to_lower_hex(value)); }
  JsonObject& number(std::string_view name, std::uint64_t value) { return field(name, std::to_string(value)); }
  JsonObject& boolean(std::string_view name, bool value) { return field(name, value ? "true" : "false"); }
  std::string str() const { return first_ ? "{}" : text_ + "}"; }

 private:
  std::string text_;
  bool first_ = true;
};

Credential credential_of(const Member& member) {
  Credential credential;
  credential.content = member.identity;
  return credential;
}

Result<SignatureKeyPair> signer_of(const Member& member) {
  return load_signer(member.store, member.signature_public_key);
}

Result<Group> group_of(const Member& member) {
  if (!member.group_id.has_value()) return CryptoError::Unavailable;
  return Group::load(member.store, *member.group_id);
}

// MLS-Exporter of the group's current epoch, from its stored epoch state.
Result<SecretBytes> exporter_value(const Member& member) {
  VESK_ASSIGN_OR_RETURN(GroupEntryKeys keys, GroupEntryKeys::for_group(*member.group_id));
  auto entry = member.store.get(keys.epoch);
  if (!entry.has_value()) return CryptoError::Unavailable;
  VESK_ASSIGN_OR_RETURN(EpochState state, decode_epoch_state(view_of(*entry)));
  if (state.status != GroupStatus::Active) return SecretBytes{};
  return mls_exporter(view_of(state.secrets.exporter_secret), as_bytes(kExporterLabel), ByteView{}, kExporterLength);
}

Result<std::string> status_json(const Member& member) {
  VESK_ASSIGN_OR_RETURN(Group group, group_of(member));
  std::string members = "[";
  for (const auto& entry : group.members()) {
    if (members.size() > 1) members += ",";
    members += JsonObject()
                   .number("leaf", entry.leaf.value)
                   .bytes("identity", entry.credential.content)
                   .bytes("signature_key", entry.signature_key)
                   .str();
  }
  members += "]";
  VESK_ASSIGN_OR_RETURN(SecretBytes exporter, exporter_value(member));
  return JsonObject()
      .bytes("group_id", group.group_id())
      .number("epoch", group.epoch())
      .boolean("active", group.active())
      .number("own_leaf", group.own_leaf().value)
      .boolean("pending_commit", group.has_pending_commit())
      .field("members", members)
      .bytes("epoch_authenticator", view_of(group.epoch_authenticator()))
      .bytes("exporter", view_of(exporter))
      .str();
}

const char* wire_format_name(WireFormat format) {
  switch (format) {
    case WireFormat::PublicMessage:
      return "public";
    case WireFormat::PrivateMessage:
      return "private";
    default:
      return "other";
  }
}

// One step; returns the JSON to print, or the failure.
Result<std::string> run(const std::string& path, const std::string& command, const std::vector<std::string>& args,
                        std::string& step) {
  Member member;
  step = "init";
  if (command == "init") {
    if (args.size() != 1 || args[0].empty()) return CryptoError::Invalid;
    member.identity = to_bytes(as_bytes(args[0]));
    VESK_ASSIGN_OR_RETURN(SignatureKeyPair signer, generate_signature_key_pair());
    VESK_TRY(store_signer(member.store, signer));
    member.signature_public_key = signer.public_key;
    VESK_TRY(save_member(path, member));
    return JsonObject().bytes("identity", member.identity).bytes("signature_key", signer.public_key).str();
  }
  step = "load member file";
  VESK_TRY(load_member(path, member));
  step = "load signer";
  VESK_ASSIGN_OR_RETURN(SignatureKeyPair signer, signer_of(member));

  std::string output;
  if (command == "key-package") {
    step = "publish key package";
    VESK_ASSIGN_OR_RETURN(PublishedKeyPackage published,
                          publish_key_package(member.store, member.identity, signer, now_seconds()));
    output = JsonObject().bytes("key_package", published.encoded).bytes("ref", published.ref).str();
  } else if (command == "create-group") {
    step = "create group";
    if (args.size() != 1) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(Bytes group_id, bytes_argument(args[0]));
    if (member.group_id.has_value()) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(Group group, Group::create(member.store, group_id, credential_of(member), signer,
                                                     GroupConfig{}, now_seconds()));
    member.group_id = group.group_id();
    VESK_ASSIGN_OR_RETURN(output, status_json(member));
  } else if (command == "commit") {
    step = "decode commit arguments";
    std::vector<KeyPackage> adds;
    std::vector<LeafIndex> removes;
    for (const std::string& arg : args) {
      if (arg.rfind("add=", 0) == 0) {
        VESK_ASSIGN_OR_RETURN(Bytes encoded, bytes_argument(arg.substr(4)));
        VESK_ASSIGN_OR_RETURN(KeyPackage key_package, tls_decode_exact<KeyPackage>(encoded));
        adds.push_back(std::move(key_package));
      } else if (arg.rfind("remove=", 0) == 0) {
        VESK_ASSIGN_OR_RETURN(std::uint32_t leaf, leaf_argument(arg.substr(7)));
        removes.push_back(LeafIndex{leaf});
      } else {
        return CryptoError::Invalid;
      }
    }
    step = "load group";
    VESK_ASSIGN_OR_RETURN(Group group, group_of(member));
    step = "commit";
    VESK_ASSIGN_OR_RETURN(CommitOutput committed, group.commit(member.store, signer, adds, removes, now_seconds()));
    JsonObject json;
    json.bytes("commit", committed.commit);
    if (committed.welcome.has_value()) {
      json.bytes("welcome", *committed.welcome);
    } else {
      json.field("welcome", "null");
    }
    output = json.str();
  } else if (command == "merge-pending" || command == "discard-pending") {
    step = "load group";
    VESK_ASSIGN_OR_RETURN(Group group, group_of(member));
    step = command;
    if (command == "merge-pending") {
      VESK_TRY(group.merge_pending_commit(member.store));
    } else {
      VESK_TRY(group.discard_pending_commit(member.store));
    }
    VESK_ASSIGN_OR_RETURN(output, status_json(member));
  } else if (command == "join") {
    step = "decode welcome";
    if (args.size() != 1 || member.group_id.has_value()) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(Bytes encoded, bytes_argument(args[0]));
    VESK_ASSIGN_OR_RETURN(MLSMessage message, decode_mls_message(encoded));
    const Welcome* welcome = std::get_if<Welcome>(&message.body);
    if (welcome == nullptr) return CryptoError::Invalid;
    step = "process welcome";
    VESK_ASSIGN_OR_RETURN(StagedWelcome staged, process_welcome(member.store, *welcome, GroupConfig{}));
    step = "into group";
    VESK_ASSIGN_OR_RETURN(Group group, std::move(staged).into_group(member.store));
    member.group_id = group.group_id();
    VESK_ASSIGN_OR_RETURN(output, status_json(member));
  } else if (command == "process") {
    step = "decode message";
    if (args.size() != 1) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(Bytes encoded, bytes_argument(args[0]));
    VESK_ASSIGN_OR_RETURN(MLSMessage message, decode_mls_message(encoded));
    const char* wire_format = wire_format_name(message.wire_format());
    step = "load group";
    VESK_ASSIGN_OR_RETURN(Group group, group_of(member));
    step = "process";
    VESK_ASSIGN_OR_RETURN(ProcessedMessage processed, group.process(member.store, message));
    if (auto* application = std::get_if<ApplicationMessage>(&processed)) {
      output = JsonObject()
                   .string("kind", "application")
                   .string("wire_format", wire_format)
                   .number("sender", application->sender.value)
                   .bytes("sender_identity", application->sender_credential.content)
                   .bytes("plaintext", view_of(application->plaintext))
                   .str();
    } else if (auto* proposal = std::get_if<ReceivedProposal>(&processed)) {
      output = JsonObject()
                   .string("kind", "proposal")
                   .string("wire_format", wire_format)
                   .number("sender", proposal->sender.value)
                   .number("type", static_cast<std::uint16_t>(proposal->type))
                   .str();
    } else {
      StagedCommit staged = std::get<StagedCommit>(std::move(processed));
      const LeafIndex committer = staged.committer();
      const bool removed_self = staged.removes_self();
      const std::size_t proposal_count = staged.proposals().size();
      const bool has_path = staged.committer_leaf_node() != nullptr;
      step = "merge staged commit";
      VESK_TRY(group.merge_staged_commit(member.store, std::move(staged)));
      VESK_ASSIGN_OR_RETURN(std::string status, status_json(member));
      output = JsonObject()
                   .string("kind", "commit")
                   .string("wire_format", wire_format)
                   .number("committer", committer.value)
                   .number("proposals", proposal_count)
                   .boolean("path", has_path)
                   .boolean("removed_self", removed_self)
                   .field("status", status)
                   .str();
    }
  } else if (command == "encrypt") {
    step = "decode plaintext";
    if (args.size() != 1) return CryptoError::Invalid;
    VESK_ASSIGN_OR_RETURN(Bytes plaintext, bytes_argument(args[0]));
    step = "load group";
    VESK_ASSIGN_OR_RETURN(Group group, group_of(member));
    step = "encrypt application";
    VESK_ASSIGN_OR_RETURN(Bytes message, group.encrypt_application(member.store, signer, plaintext));
    output = JsonObject().bytes("message", message).str();
  } else if (command == "status") {
    step = "status";
    VESK_ASSIGN_OR_RETURN(output, status_json(member));
    return output;
  } else {
    step = "command";
    return CryptoError::Invalid;
  }
  step = "save member file";
  VESK_TRY(save_member(path, member));
  return output;
}

}  // namespace
}  // namespace vesk_interop

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MEMBER_FILE COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const std::string command = argv[2];
  const std::vector<std::string> args(argv + 3, argv + argc);
  std::string step;
  auto result = vesk_interop::run(path, command, args, step);
  if (!result.ok()) {
    std::cout << vesk_interop::JsonObject()
                     .string("error", vesk_test::error_name(result.error()))
                     .string("step", step)
                     .str()
              << "\n";
    return 1;
  }
  std::cout << *result << "\n";
  return 0;
}
