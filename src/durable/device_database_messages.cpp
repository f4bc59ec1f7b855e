// DeviceDatabase: outgoing and incoming application messages.
//
// One message has one record id, group_record_id(group id, client id), in
// "outbox" (sent, not yet delivered), "history" (the signed record) and
// "pending" (the front end's to-do entry). Every change is one commit_changes
// transaction; the operation frame reloads the Device after any failure, so
// a ratchet step or merged commit that was not committed is dropped.
#include <optional>
#include <utility>

#include "durable/commit_state.h"
#include "durable/device_database.h"
#include "durable/message_order.h"
#include "durable/message_texts.h"
#include "durable/open_state.h"
#include "durable/pending_records.h"
#include "durable/record_ids.h"
#include "durable/record_io.h"
#include "recovery/envelope_encrypt.h"

namespace vesk_crypto::durable {
namespace {

// The stored outbox entry of `id`, or nothing when there is none.
Result<std::optional<PendingMessage>> read_outbox(OpenState& state, const std::string& id) {
  // A missing record gives an empty optional. A stored record that fails to parse returns its
  // error instead, which fails the whole frame.
  VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> stored, read_record(state, "outbox", id));
  if (!stored) return std::optional<PendingMessage>();
  VESK_ASSIGN_OR_RETURN(PendingMessage pending, PendingMessage::from_json(view_of(*stored)));
  return std::optional<PendingMessage>(std::move(pending));
}

// Builds the text stored under "pending". prepare_in_frame writes sequence 0 because nothing has
// been delivered yet. receive, receive_own and import write the delivered sequence.
Result<SecretBytes> history_entry_text(std::uint64_t sequence, const SignedRecord& record) {
  return HistoryEntry{sequence, record}.serialize();
}

// A repeated prepare: whether the stored entry answers the request. Returns the
// stored packet, nothing when the epoch moved on (the message is prepared
// afresh), or the refusal.
Result<std::optional<PreparedMessage>> answer_from_outbox(OpenState& state, ByteView group_id,
                                                          const PendingMessage& stored, const Context& context,
                                                          const std::vector<std::string>& audience,
                                                          const SecretBytes& body,
                                                          const std::vector<Recipient>& recipients) {
  // Normalized before any check, so the comparison with the stored audience further down uses the
  // same form the stored record holds.
  const std::vector<std::string> requested_audience = normalized_audience(audience);
  // One client id names one message: its context and body never change.
  if (!(stored.record.context == context) || !equal_bytes(view_of(stored.record.body), view_of(body))) {
    return CryptoError::Invalid;
  }
  // Example: the stored packet has epoch 5 and the group is now at epoch 6. The empty answer makes
  // prepare_in_frame sign and encrypt afresh. On that path the audience and recipients are not
  // compared, so a re-prepare may change them.
  VESK_ASSIGN_OR_RETURN(const std::uint64_t epoch, state.device.epoch(group_id));
  if (stored.packet.epoch != epoch) return std::optional<PreparedMessage>();
  // Same epoch: the audience counts as a set, the recipients in their order.
  if (stored.record.audience != requested_audience || !recovery::same_recipients(stored.recipients, recipients)) {
    return CryptoError::Invalid;
  }
  return std::optional<PreparedMessage>(stored.packet);
}

// The outbox lookup comes before begin_changes, so a repeat answered from the store changes and
// commits nothing. The epoch is read before encrypt, and that value is stored with the packet for
// the comparison in answer_from_outbox.
Result<PreparedMessage> prepare_in_frame(OpenState& state, const Bytes& group_id, const Context& context,
                                         std::vector<std::string> audience, const SecretBytes& body,
                                         std::vector<Recipient> recipients) {
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(group_id, context.client_id));
  VESK_ASSIGN_OR_RETURN(std::optional<PendingMessage> stored, read_outbox(state, id));
  if (stored) {
    VESK_ASSIGN_OR_RETURN(std::optional<PreparedMessage> answer,
                          answer_from_outbox(state, group_id, *stored, context, audience, body, recipients));
    // An empty answer falls through to a fresh prepare, which overwrites the outbox, history and
    // pending records under the same id.
    if (answer) return std::move(*answer);
  }

  VESK_TRY(state.device.begin_changes());
  // The audience is moved into the signed record here. The body is only viewed, so the caller's
  // wiping buffer keeps it.
  VESK_ASSIGN_OR_RETURN(SignedRecord record, state.device.sign_history(context, std::move(audience), view_of(body)));
  SecretBytes record_text = signed_record_text(record);
  VESK_ASSIGN_OR_RETURN(const std::uint64_t epoch, state.device.epoch(group_id));
  // The group ciphertext carries the full signed record text. The same record also goes,
  // separately, into the recovery envelope for the recipients.
  VESK_ASSIGN_OR_RETURN(Bytes ciphertext, state.device.encrypt(group_id, view_of(record_text)));
  VESK_ASSIGN_OR_RETURN(Bytes envelope, recovery::encrypt(record, recipients));
  PreparedMessage prepared{epoch, std::move(ciphertext), std::move(envelope)};

  VESK_ASSIGN_OR_RETURN(SecretBytes entry_text, history_entry_text(0, record));
  // The record is moved only after record_text and entry_text were built from it.
  PendingMessage pending{prepared, std::move(record), std::move(recipients)};
  VESK_ASSIGN_OR_RETURN(SecretBytes pending_text, pending.serialize());

  // All three writes form one transaction. If the commit fails, the frame reloads the Device,
  // which drops the ratchet step that encrypt took.
  std::vector<RecordWrite> writes;
  writes.push_back(RecordWrite{"outbox", id, std::move(pending_text)});
  writes.push_back(RecordWrite{"history", id, std::move(record_text)});
  writes.push_back(RecordWrite{"pending", id, std::move(entry_text)});
  VESK_TRY(commit_changes(state, std::move(writes)));
  return prepared;
}

// The checks of an application message against what the caller expects, in
// their order; the parsed record on success.
Result<SignedRecord> check_application(const Received& received, const std::string& client_id,
                                       const std::optional<Context>& context,
                                       const std::optional<IdentityPin>& sender, const std::string& account_id) {
  // A missing expectation counts as the caller's error (Invalid). A mismatch with the received
  // message counts as Unverified.
  if (!context || !sender) return CryptoError::Invalid;
  if (!equal_bytes(received.sender, sender->credential)) return CryptoError::Unverified;
  if (context->client_id != client_id) return CryptoError::Unverified;
  // The sender and client id checks run before parsing. A message from the wrong sender is refused
  // without its plaintext being parsed.
  VESK_ASSIGN_OR_RETURN(SignedRecord record, SignedRecord::from_json(view_of(received.plaintext)));
  VESK_TRY(record.verify(*context, *sender));
  VESK_TRY(record.require_recipient(account_id));
  return record;
}

// Holds receive's arguments so the frame body can take them all by const reference.
struct ReceiveRequest {
  Bytes group_id;
  std::string client_id;
  std::uint64_t sequence = 0;
  Bytes message;
  std::vector<IdentityPin> pins;
  std::optional<Context> context;
  std::optional<IdentityPin> sender;
  std::string account_id;
};

Result<std::optional<SecretBytes>> receive_in_frame(OpenState& state, const ReceiveRequest& request) {
  // The record id comes first, for commits too: a bad client id always fails.
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(request.group_id, request.client_id));
  // The order check runs before begin_changes, so a refused sequence leaves the Device untouched.
  VESK_TRY(require_next(state, request.group_id, request.sequence));
  VESK_TRY(state.device.begin_changes());
  // receive may change the Device's state. Any failure later in this body returns an error, and
  // the frame's reload undoes that change, including the commit refusal below.
  VESK_ASSIGN_OR_RETURN(Received received, state.device.receive(request.group_id, request.message, request.pins));

  std::vector<RecordWrite> writes;
  writes.push_back(cursor_write(request.group_id, request.sequence));
  // A commit writes only the cursor. The Device's own storage changes are committed with it by
  // commit_changes.
  if (received.is_commit()) {
    // A commit carries no history record; expecting one is the caller's error.
    if (request.context || request.sender) return CryptoError::Invalid;
    VESK_TRY(commit_changes(state, std::move(writes)));
    // The empty optional tells the caller that a commit was applied rather than a message
    // delivered.
    return std::optional<SecretBytes>();
  }

  VESK_ASSIGN_OR_RETURN(SignedRecord record, check_application(received, request.client_id, request.context,
                                                               request.sender, request.account_id));
  VESK_ASSIGN_OR_RETURN(SecretBytes entry_text, history_entry_text(request.sequence, record));
  // History stores the plaintext bytes exactly as received, not a re-serialization of the parsed
  // record. The caller gets a second copy of them.
  writes.push_back(RecordWrite{"history", id, secret_copy(view_of(received.plaintext))});
  writes.push_back(RecordWrite{"pending", id, std::move(entry_text)});
  VESK_TRY(commit_changes(state, std::move(writes)));
  return std::optional<SecretBytes>(secret_copy(view_of(received.plaintext)));
}

// Unlike receive, the order check runs before the record id is built. A wrong sequence is
// therefore reported first, even when the client id is also bad.
Result<Bytes> receive_own_in_frame(OpenState& state, const Bytes& group_id, const std::string& client_id,
                                   std::uint64_t sequence, const Bytes& ciphertext) {
  VESK_TRY(require_next(state, group_id, sequence));
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(group_id, client_id));
  VESK_ASSIGN_OR_RETURN(std::optional<PendingMessage> stored, read_outbox(state, id));
  if (!stored) return CryptoError::Unavailable;  // an own message that was never prepared
  // The delivered ciphertext must be exactly the stored one. A re-prepare at a newer epoch
  // replaced the stored packet, so a copy of the older ciphertext is refused.
  if (!equal_bytes(stored->packet.ciphertext, ciphertext)) return CryptoError::Unverified;

  // The history record written at prepare time stays as it is. Only the outbox entry is deleted,
  // and the pending entry is rewritten with the delivered sequence.
  SecretBytes record_text = signed_record_text(stored->record);
  VESK_ASSIGN_OR_RETURN(SecretBytes entry_text, history_entry_text(sequence, stored->record));
  // The device does not decrypt its own message: only the records move.
  VESK_TRY(state.device.begin_changes());
  std::vector<RecordWrite> writes;
  writes.push_back(RecordWrite{"outbox", id, std::nullopt});
  writes.push_back(RecordWrite{"pending", id, std::move(entry_text)});
  writes.push_back(cursor_write(group_id, sequence));
  VESK_TRY(commit_changes(state, std::move(writes)));
  return to_public_copy(record_text);  // the caller's copy; the working text is wiped
}

// Stores a signed record without any group message: it is verified, then written with a pending
// entry at `sequence`. No cursor is read or written, so the delivery order is neither checked nor
// advanced.
Status import_in_frame(OpenState& state, const Bytes& group_id, const Context& context, const IdentityPin& sender,
                       const std::string& account_id, const SecretBytes& record_bytes, std::uint64_t sequence) {
  VESK_ASSIGN_OR_RETURN(SignedRecord record, SignedRecord::from_json(view_of(record_bytes)));
  VESK_TRY(record.verify(context, sender));
  VESK_TRY(record.require_recipient(account_id));
  VESK_ASSIGN_OR_RETURN(const std::string id, group_record_id(group_id, context.client_id));
  // Re-importing identical bytes rewrites the same two records, so a repeated import succeeds.
  VESK_ASSIGN_OR_RETURN(std::optional<SecretBytes> stored, read_record(state, "history", id));
  // History never changes under an id: only the same bytes may be imported again.
  if (stored && !equal_bytes(view_of(*stored), view_of(record_bytes))) return CryptoError::Invalid;

  VESK_ASSIGN_OR_RETURN(SecretBytes entry_text, history_entry_text(sequence, record));
  VESK_TRY(state.device.begin_changes());
  std::vector<RecordWrite> writes;
  writes.push_back(RecordWrite{"history", id, secret_copy(view_of(record_bytes))});
  writes.push_back(RecordWrite{"pending", id, std::move(entry_text)});
  return commit_changes(state, std::move(writes));
}

}  // namespace

// prepared is left empty only when the frame fails, and that path returns first, so the
// dereference below always finds a value.
Result<PreparedMessage> DeviceDatabase::prepare_message(Bytes group_id, Context context,
                                                        std::vector<std::string> audience, SecretBytes body,
                                                        std::vector<Recipient> recipients) {
  std::optional<PreparedMessage> prepared;
  const Status status = run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(prepared,
                          prepare_in_frame(state, group_id, context, std::move(audience), body, std::move(recipients)));
    return ok_status();
  });
  if (!status.ok()) return status.error();
  return std::move(*prepared);
}

Result<std::optional<SecretBytes>> DeviceDatabase::receive(Bytes group_id, std::string client_id,
                                                           std::uint64_t sequence, Bytes message,
                                                           std::vector<IdentityPin> pins,
                                                           std::optional<Context> context,
                                                           std::optional<IdentityPin> sender,
                                                           std::string account_id) {
  // The arguments are moved into one request. The plaintext leaves the frame through the optional,
  // which stays empty for a commit.
  const ReceiveRequest request{std::move(group_id), std::move(client_id), sequence,         std::move(message),
                               std::move(pins),     std::move(context),   std::move(sender), std::move(account_id)};
  std::optional<SecretBytes> plaintext;
  const Status status = run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(plaintext, receive_in_frame(state, request));
    return ok_status();
  });
  if (!status.ok()) return status.error();
  return plaintext;
}

Result<Bytes> DeviceDatabase::receive_own(Bytes group_id, std::string client_id, std::uint64_t sequence,
                                          Bytes ciphertext) {
  // record_text is filled only on success, and a failure returns the frame's error instead.
  Bytes record_text;
  const Status status = run_frame([&](OpenState& state) -> Status {
    VESK_ASSIGN_OR_RETURN(record_text, receive_own_in_frame(state, group_id, client_id, sequence, ciphertext));
    return ok_status();
  });
  if (!status.ok()) return status.error();
  return record_text;
}

// This body returns the inner status directly, because the import yields no value to copy out.
Status DeviceDatabase::import_history(Bytes group_id, Context context, IdentityPin sender, std::string account_id,
                                      SecretBytes record, std::uint64_t sequence) {
  return run_frame([&](OpenState& state) -> Status {
    return import_in_frame(state, group_id, context, sender, account_id, record, sequence);
  });
}

}  // namespace vesk_crypto::durable
