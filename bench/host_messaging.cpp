// bench_host_messaging: "messagingCommand" requests run through the request
// loop's body in-process (handle_request, then the reply line), next to the
// library calls that do their cryptographic work, timed in the same run:
//   - "verifyDevices" for 1, 100 and 1,024 enrolled devices (each entry reads
//     the "company-keys" record afresh and verifies one approval signature)
//     next to the same number of bare Ed25519 verifications;
//   - "encryptBytes" and "decryptBytes" of 10 MiB next to seal_local and
//     open_local alone.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/ed25519.h"
#include "bench_support.h"
#include "bin/desktop/attachments.h"
#include "bin/desktop/device_files.h"
#include "bin/desktop/reply.h"
#include "bin/desktop/request_loop.h"
#include "client/local_seal.h"
#include "client/recovery_vault.h"
#include "recovery/recovery_action.h"

namespace {

using namespace vesk_crypto;
using json::JsonValue;
using vesk_bench::check;
using vesk_bench::Clock;
using vesk_bench::fail;

const std::string kInstallation = "00000000-0000-4000-8000-000000000001";
const std::string kAccount = "00000000-0000-4000-8000-000000000002";
const std::string kDeviceId = "00000000-0000-4000-8000-000000000003";
const std::string kCompanyId = "00000000-0000-4000-8000-0000000000c0";
const std::string kConversation = "00000000-0000-4000-8000-0000000000c1";
const std::string kAttachment = "00000000-0000-4000-8000-0000000000a1";

std::string compact(const JsonValue& value) { return std::string(text_of(json::compact_json(value))); }

// A UUID whose last twelve digits count.
std::string numbered_uuid(std::size_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zx", n);
  return text;
}

class BenchDevice {
 public:
  explicit BenchDevice(const std::filesystem::path& root) : root_(root) {
    key_ = check(client::new_storage_key(), "storage key");
    context_.installation = kInstallation;
    context_.account = kAccount;
    context_.id = kDeviceId;
    context_.base_path = host::account_path(root, host::file_stem(kInstallation, kAccount, kDeviceId));
    context_.storage_key = key_;
    check(host::open_vault(context_, true), "create the vault");
    check(host::open_database(context_, true), "create the database");
  }

  // The request line of a "messagingCommand" with `payload`.
  std::string line(const JsonValue& payload) const {
    JsonValue request = JsonValue::empty_object();
    request.set("installation", JsonValue(kInstallation));
    request.set("account", JsonValue(kAccount));
    request.set("id", JsonValue(kDeviceId));
    request.set("storage_key", JsonValue(base64_encode(key_.view())));
    request.set("method", JsonValue("messagingCommand"));
    request.set("payload", payload);
    return compact(request) + "\n";
  }

  // One request through the loop's body: the reply line as text.
  std::string serve(const std::string& line) const {
    const SecretBytes reply = host::reply_line(host::handle_request(root_, as_bytes(line)));
    return std::string(text_of(reply));
  }

 private:
  std::filesystem::path root_;
  Key32 key_;
  host::RequestContext context_;
};

struct Approval {
  std::string text;
  Bytes signature;
};

// n device entries approved by `company`, and the approvals themselves.
JsonValue enrolled_devices(const client::RecoveryVault& company, std::size_t n, std::vector<Approval>& approvals) {
  JsonValue::Array devices;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = numbered_uuid(i + 1);
    const std::string signing_key = base64_encode(check(ed25519::generate(), "device key").public_key);
    const std::string encryption_key = base64_encode(check(ed25519::generate(), "device key").public_key);
    const std::string request_id = numbered_uuid(100'000 + i);
    JsonValue approval = JsonValue::empty_object();
    approval.set("action", JsonValue("approved"));
    approval.set("custodian_key", JsonValue(kCompanyId));
    approval.set("device", JsonValue(id));
    approval.set("encryption_public_key", JsonValue(encryption_key));
    approval.set("expires_at", JsonValue("2099-01-01T00:00:00Z"));
    approval.set("installation", JsonValue(kInstallation));
    approval.set("reason", JsonValue("new device"));
    approval.set("request", JsonValue(request_id));
    approval.set("signing_public_key", JsonValue(signing_key));
    approval.set("user", JsonValue(kAccount));
    Approval signed_approval{compact(approval), {}};
    signed_approval.signature = check(company.sign_action(as_bytes(signed_approval.text)), "sign an approval");

    JsonValue statements = JsonValue::empty_object();
    statements.set("approved", JsonValue(base64_encode(as_bytes(signed_approval.text))));
    JsonValue enrollment = JsonValue::empty_object();
    enrollment.set("id", JsonValue(request_id));
    enrollment.set("user", JsonValue(kAccount));
    enrollment.set("device_id", JsonValue(id));
    enrollment.set("signing_public_key", JsonValue(signing_key));
    enrollment.set("encryption_public_key", JsonValue(encryption_key));
    enrollment.set("approved_key", JsonValue(kCompanyId));
    enrollment.set("statements", std::move(statements));
    enrollment.set("approval_signature", JsonValue(base64_encode(signed_approval.signature)));
    JsonValue entry = JsonValue::empty_object();
    entry.set("id", JsonValue(id));
    entry.set("user", JsonValue(kAccount));
    entry.set("credential",
              JsonValue(base64_encode(as_bytes("vesk/mls/v1/" + kInstallation + "/" + kAccount + "/" + id))));
    entry.set("signing_public_key", JsonValue(signing_key));
    entry.set("enrollment", std::move(enrollment));
    devices.push_back(std::move(entry));
    approvals.push_back(std::move(signed_approval));
  }
  return JsonValue(std::move(devices));
}

void bench_verify_devices(const BenchDevice& device, const client::RecoveryVault& company) {
  const Bytes company_key = check(company.signing_identity(), "company identity").signing_key;
  std::printf("verifyDevices (ms per request)   devices  request   bare Ed25519   ratio\n");
  for (const std::size_t n : {std::size_t{1}, std::size_t{100}, std::size_t{1'024}}) {
    std::vector<Approval> approvals;
    JsonValue payload = JsonValue::empty_object();
    payload.set("operation", JsonValue("verifyDevices"));
    payload.set("devices", enrolled_devices(company, n, approvals));
    const std::string line = device.line(payload);
    const int rounds = n == 1 ? 200 : (n == 100 ? 20 : 4);

    auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
      if (device.serve(line) != R"({"result":"true"})" "\n") fail("verifyDevices");
    }
    const double request_ms = vesk_bench::milliseconds_since(start) / rounds;

    start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
      for (const Approval& approval : approvals) {
        const Bytes signing_bytes = recovery::action_signing_bytes(as_bytes(approval.text));
        if (!ed25519::verify(company_key, signing_bytes, approval.signature)) fail("bare verification");
      }
    }
    const double bare_ms = vesk_bench::milliseconds_since(start) / rounds;
    std::printf("                                 %7zu  %8.3f  %13.3f  %6.1f\n", n, request_ms, bare_ms,
                request_ms / bare_ms);
  }
}

// Reads the "result" string of a reply line back as its JSON value.
JsonValue result_of(const std::string& reply) {
  const JsonValue outer = check(json::parse_json(reply), "reply line");
  const JsonValue* result = outer.find("result");
  if (result == nullptr || !result->is_string()) fail("attachment reply");
  return check(json::parse_json(result->as_string()), "reply value");
}

void bench_attachments(const BenchDevice& device) {
  constexpr std::size_t kSize = 10'485'760;
  constexpr int kRounds = 4;
  constexpr double kMiB = 1024.0 * 1024.0;
  const Bytes attachment(kSize, 0x42);
  const Bytes associated_data = host::attachment_associated_data(kInstallation, kConversation, kAttachment);

  JsonValue payload = JsonValue::empty_object();
  payload.set("operation", JsonValue("encryptBytes"));
  payload.set("conversation", JsonValue(kConversation));
  payload.set("id", JsonValue(kAttachment));
  payload.set("bytes", JsonValue(base64_encode(attachment)));
  const std::string encrypt_line = device.line(payload);

  std::string reply;
  auto start = Clock::now();
  for (int round = 0; round < kRounds; ++round) reply = device.serve(encrypt_line);
  const double encrypt_s = vesk_bench::seconds_since(start) / kRounds;
  const JsonValue sealed = result_of(reply);

  payload.set("operation", JsonValue("decryptBytes"));
  payload.set("bytes", *sealed.find("bytes"));
  payload.set("key", *sealed.find("key"));
  payload.set("digest", *sealed.find("digest"));
  const std::string decrypt_line = device.line(payload);
  start = Clock::now();
  for (int round = 0; round < kRounds; ++round) reply = device.serve(decrypt_line);
  const double decrypt_s = vesk_bench::seconds_since(start) / kRounds;
  if (result_of(reply).find("bytes")->as_string() != base64_encode(attachment)) fail("decryptBytes");

  // The sealing functions alone, with the same key and associated data.
  SecretBytes key;
  if (!base64_decode_canonical(sealed.find("key")->as_string(), key)) fail("attachment key");
  Bytes sealed_alone;
  start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    sealed_alone = check(client::seal_local(key, associated_data, secret_copy(attachment)), "seal_local");
  }
  const double seal_s = vesk_bench::seconds_since(start) / kRounds;
  start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    if (check(client::open_local(key, associated_data, sealed_alone), "open_local").size() != kSize) {
      fail("open_local size");
    }
  }
  const double open_s = vesk_bench::seconds_since(start) / kRounds;

  const double mib = kSize / kMiB;
  std::printf("attachments of 10 MiB (MiB/s)    request   seal/open alone   ratio\n");
  std::printf("  encryptBytes / seal_local     %8.1f  %16.1f  %6.1f\n", mib / encrypt_s, mib / seal_s,
              encrypt_s / seal_s);
  std::printf("  decryptBytes / open_local     %8.1f  %16.1f  %6.1f\n", mib / decrypt_s, mib / open_s,
              decrypt_s / open_s);
}

}  // namespace

int main() {
  char root_template[] = "/tmp/vesk-bench-messaging-XXXXXX";
  const char* root_text = ::mkdtemp(root_template);
  if (root_text == nullptr) fail("mkdtemp");
  const std::filesystem::path root(root_text);
  {
    const BenchDevice device(root);
    const std::string label = "vesk/recovery/v1/" + kInstallation + "/" + kAccount + "/" + kCompanyId;
    const client::RecoveryVault company =
        check(client::RecoveryVault::create(kCompanyId, to_bytes(as_bytes(label))), "company vault");

    JsonValue key = JsonValue::empty_object();
    key.set("id", JsonValue(kCompanyId));
    key.set("encryption_public_key",
            JsonValue(base64_encode(check(company.recipient(), "company recipient").public_key)));
    key.set("signing_public_key",
            JsonValue(base64_encode(check(company.signing_identity(), "company identity").signing_key)));
    JsonValue trust = JsonValue::empty_object();
    trust.set("operation", JsonValue("trust"));
    trust.set("keys", JsonValue(JsonValue::Array{key}));
    if (device.serve(device.line(trust)) != R"({"result":"null"})" "\n") fail("trust");

    bench_verify_devices(device, company);
    bench_attachments(device);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
