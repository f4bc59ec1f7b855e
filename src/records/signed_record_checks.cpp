// SignedRecord checks: the history signing bytes, signature verification and
// the audience test. Each bound is its own check, in the order the format
// defines them, so the first broken rule decides.
#include <string_view>

#include "base/ed25519.h"
#include "json/record_writer.h"
#include "records/signed_record.h"

namespace vesk_crypto {

namespace {

// Domain-separation label of the history signing bytes (23 bytes, no NUL).
constexpr std::string_view kHistoryLabel = "vesk/signed-history/v1/";

bool is_bounded_text(std::string_view text, std::size_t max) { return !text.empty() && text.size() <= max; }

// Bytewise order: unsigned byte comparison over the common length, the
// shorter text first when that part is equal (std::string_view::compare uses
// char_traits<char>, which compares as unsigned char).
bool bytewise_less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

Status check_bounds(const SignedRecord& record) {
  // The context's three texts are each 1 to 128 bytes.
  for (std::string_view text : {std::string_view(record.context.installation),
                                std::string_view(record.context.conversation),
                                std::string_view(record.context.client_id)}) {
    if (!is_bounded_text(text, SignedRecord::kMaxContextText)) return CryptoError::Invalid;
  }
  // The body is at most 32,768 bytes; an empty body is allowed.
  if (record.body.size() > SignedRecord::kMaxBody) return CryptoError::Invalid;
  // The audience has 1 to 1,024 entries.
  if (record.audience.empty() || record.audience.size() > SignedRecord::kMaxAudience) return CryptoError::Invalid;
  // Every entry is 1 to 128 bytes.
  for (const std::string& account : record.audience) {
    if (!is_bounded_text(account, SignedRecord::kMaxAccountId)) return CryptoError::Invalid;
  }
  // Every entry is strictly smaller than the next: sorted, no repeats.
  for (std::size_t i = 1; i < record.audience.size(); ++i) {
    if (!bytewise_less(record.audience[i - 1], record.audience[i])) return CryptoError::Invalid;
  }
  return ok_status();
}

}  // namespace

Result<SecretBytes> SignedRecord::signing_bytes() const {
  VESK_TRY(check_bounds(*this));
  // [{"installation":I,"conversation":V,"client_id":K,"revision":R},
  //  {"credential":C,"signing_key":S},[A1,A2,…],B] with no white space.
  json::RecordWriter writer;
  writer.begin_array();
  context.serialize(writer);
  sender.serialize(writer);
  writer.list(audience, [](json::RecordWriter& out, const std::string& account) { out.text(account); });
  writer.byte_field(view_of(body));
  writer.end_array();
  const SecretBytes& array = writer.text_buffer();

  SecretBytes bytes;
  bytes.reserve(kHistoryLabel.size() + array.size());
  append(bytes, kHistoryLabel);
  append(bytes, view_of(array));
  return bytes;
}

Status SignedRecord::verify(const Context& expected_context, const IdentityPin& expected_sender) const {
  // The record must be about the expected message and from the expected
  // device: revision, installation, conversation, client id, then credential
  // and signing key, all as exact bytes.
  if (context.revision != expected_context.revision || context.installation != expected_context.installation ||
      context.conversation != expected_context.conversation || context.client_id != expected_context.client_id) {
    return CryptoError::Unverified;
  }
  if (!equal_bytes(sender.credential, expected_sender.credential) ||
      !equal_bytes(sender.signing_key, expected_sender.signing_key)) {
    return CryptoError::Unverified;
  }
  // The signing bytes hold the body; their buffer is wiped when it goes.
  Result<SecretBytes> bytes = signing_bytes();
  if (!bytes.ok()) return CryptoError::Invalid;
  if (!ed25519::verify(expected_sender.signing_key, view_of(*bytes), signature)) return CryptoError::Invalid;
  return ok_status();
}

Status SignedRecord::require_recipient(std::string_view account) const {
  for (const std::string& entry : audience) {
    if (entry == account) return ok_status();
  }
  return CryptoError::Unverified;
}

}  // namespace vesk_crypto
