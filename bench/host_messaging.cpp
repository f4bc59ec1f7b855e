// bench_host_messaging: "messagingCommand" requests run through the request
// loop's body in-process (handle_request, then the reply line), next to the
// library calls that do their cryptographic work, timed in the same run:
//   - "verifyDevices" for 1, 100 and 1,024 enrolled devices (each entry reads
//     the "company-keys" record afresh and verifies one approval signature)
//     next to the same number of bare Ed25519 verifications;
//   - "encryptBytes" and "decryptBytes" of 10 MiB next to their floor, the
//     work no reply can do without: the request's base64 value decoded, the
//     bytes sealed or opened, the SHA-256 digest of the sealed bytes (the
//     reply's "digest", the request's checked "digest"), the reply's base64
//     encoded, no JSON (target: at most twice the floor); and next to
//     seal_local and open_local alone.
// Wall time moves with other work on the machine; instructions per request do
// not. They come from the CPU's counter where the kernel gives it; otherwise,
// when valgrind is installed, the program runs the attachments again under
// callgrind and prints the counts from there (VESK_BENCH_NO_CALLGRIND=1 skips
// that run).
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/seal.h"
#include "bench_support.h"
#include "bin/desktop/messaging/attachments.h"
#include "bin/desktop/vault/device_files.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/loop/memory_reuse.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/loop/request_loop.h"
#include "client/local_seal.h"
#include "client/recovery_vault.h"
#include "instruction_count.h"
#include "recovery/recovery_action.h"

namespace {

using namespace vesk_crypto;
using json::JsonValue;
using vesk_bench::check;
using vesk_bench::Clock;
using vesk_bench::fail;
using vesk_bench::InstructionCounter;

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
  // The same as the loop runs it: the line buffer handed over, the reply
  // line kept in its own buffer.
  SecretBytes serve(SecretBytes&& line) const { return host::reply_line(host::handle_request(root_, std::move(line))); }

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
json::ParsedJson result_of(const std::string& reply) {
  const json::ParsedJson outer = check(json::parse_json(reply), "reply line");
  const std::optional<std::string_view> result = outer.view().member("result").string();
  if (!result) fail("attachment reply");
  return check(json::parse_json(*result), "reply value");
}

std::string member_text(json::JsonView value, const char* name) {
  const std::optional<std::string_view> text = value.member(name).string();
  if (!text) fail(name);
  return std::string(*text);
}

// Wall time (the median of the rounds) and, with a counter, instructions
// (the mean) of one stretch of work.
struct Figures {
  std::vector<double> seconds;
  std::vector<std::uint64_t> instructions;
  std::vector<long> page_faults;  // minor faults: fresh memory touched

  double median_seconds() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  long median_page_faults() const {
    std::vector<long> sorted = page_faults;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double mean_instructions() const {
    double total = 0;
    for (const std::uint64_t count : instructions) total += static_cast<double>(count);
    return instructions.empty() ? 0 : total / static_cast<double>(instructions.size());
  }
};

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

class Meter {
 public:
  explicit Meter(std::optional<InstructionCounter> counter) : counter_(std::move(counter)) {}
  bool counts() const { return counter_.has_value(); }

  template <class Work>
  Figures measure(int rounds, Work&& work) {
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
      const long faults = minor_faults();
      if (counter_) counter_->start();
      const auto start = Clock::now();
      work();
      figures.seconds.push_back(vesk_bench::seconds_since(start));
      figures.page_faults.push_back(minor_faults() - faults);
      if (counter_) figures.instructions.push_back(counter_->stop());
    }
    return figures;
  }

 private:
  std::optional<InstructionCounter> counter_;
};

// One operation's figures: the request through the loop's body, its floor
// (decode the request's base64 value, seal or open, digest the sealed bytes,
// encode the reply's base64, no JSON) and the sealing function alone.
struct AttachmentCase {
  const char* name;
  const char* alone_name;
  Figures request;
  Figures floor;
  Figures alone;
};

void print_attachments(const AttachmentCase (&cases)[2], bool time, bool instructions) {
  constexpr double kMiB = 1024.0 * 1024.0;
  const double mib = 10'485'760 / kMiB;
  if (time) {
    std::printf("attachments of 10 MiB (MiB/s)   request     floor  x floor   seal/open alone  x alone\n");
    for (const AttachmentCase& c : cases) {
      const double request = c.request.median_seconds();
      std::printf("  %-12s / %-11s %8.1f  %8.1f  %7.2f  %16.1f  %7.1f\n", c.name, c.alone_name, mib / request,
                  mib / c.floor.median_seconds(), request / c.floor.median_seconds(),
                  mib / c.alone.median_seconds(), request / c.alone.median_seconds());
    }
    std::printf("  (target: at most x 2.00 the floor)\n");
    std::printf("page faults per request (median)   request     floor\n");
    for (const AttachmentCase& c : cases) {
      std::printf("  %-12s                    %8ld  %8ld\n", c.name, c.request.median_page_faults(),
                  c.floor.median_page_faults());
    }
  }
  if (instructions) {
    std::printf("attachments of 10 MiB (M instructions per request)   request     floor  x floor    alone  x alone\n");
    for (const AttachmentCase& c : cases) {
      const double request = c.request.mean_instructions() / 1e6;
      const double floor = c.floor.mean_instructions() / 1e6;
      const double alone = c.alone.mean_instructions() / 1e6;
      std::printf("  %-12s                                     %8.1f  %8.1f  %7.2f  %7.1f  %7.1f\n", c.name, request,
                  floor, request / floor, alone, request / alone);
    }
  }
}

void bench_attachments(const BenchDevice& device, Meter& meter, int rounds, bool time) {
  constexpr std::size_t kSize = 10'485'760;
  Bytes attachment(kSize);
  for (std::size_t i = 0; i < kSize; ++i) attachment[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  const Bytes associated_data = host::attachment_associated_data(kInstallation, kConversation, kAttachment);
  const std::string attachment_text = base64_encode_public(attachment);

  JsonValue payload = JsonValue::empty_object();
  payload.set("operation", JsonValue("encryptBytes"));
  payload.set("conversation", JsonValue(kConversation));
  payload.set("id", JsonValue(kAttachment));
  payload.set("bytes", JsonValue(attachment_text));
  const std::string encrypt_line = device.line(payload);

  AttachmentCase cases[2] = {{"encryptBytes", "seal_local", {}, {}, {}},
                             {"decryptBytes", "open_local", {}, {}, {}}};
  // Each round gets its line in a buffer of its own, as the loop reads it.
  const auto line_buffers = [rounds](const std::string& line) {
    std::vector<SecretBytes> buffers;
    for (int round = 0; round < rounds; ++round) buffers.push_back(secret_copy(as_bytes(line)));
    return buffers;
  };
  SecretBytes reply;
  std::vector<SecretBytes> lines = line_buffers(encrypt_line);
  cases[0].request = meter.measure(rounds, [&] {
    reply = device.serve(std::move(lines.back()));
    lines.pop_back();
  });
  const json::ParsedJson sealed = result_of(std::string(text_of(reply)));
  const std::string sealed_text = member_text(sealed, "bytes");

  payload.set("operation", JsonValue("decryptBytes"));
  payload.set("bytes", JsonValue(sealed_text));
  payload.set("key", JsonValue(member_text(sealed, "key")));
  payload.set("digest", JsonValue(member_text(sealed, "digest")));
  const std::string decrypt_line = device.line(payload);
  lines = line_buffers(decrypt_line);
  cases[1].request = meter.measure(rounds, [&] {
    reply = device.serve(std::move(lines.back()));
    lines.pop_back();
  });
  if (member_text(result_of(std::string(text_of(reply))), "bytes") != attachment_text) fail("decryptBytes");

  const SecretBytes key = check(decode_secret_base64(member_text(sealed, "key"), Key32::kSize), "attachment key");
  Key32 key32;
  if (!Key32::from_view(view_of(key), key32)) fail("attachment key size");

  // The floors: the base64 of the request's value decoded, sealed or opened,
  // the sealed bytes digested, the result encoded as the reply's base64.
  std::string floor_text;
  std::string floor_digest;
  const std::string sealed_digest = member_text(sealed, "digest");
  cases[0].floor = meter.measure(rounds, [&] {
    const Bytes plain = check(decode_public_base64(attachment_text, kNoBase64Limit), "floor decode");
    const Bytes sealed_floor = check(seal(key32, associated_data, plain), "floor seal");
    floor_digest = host::sha256_hex(sealed_floor);
    floor_text = base64_encode_public(sealed_floor);
  });
  cases[1].floor = meter.measure(rounds, [&] {
    const Bytes blob = check(decode_public_base64(sealed_text, kNoBase64Limit), "floor decode");
    if (host::sha256_hex(blob) != sealed_digest) fail("floor digest");
    const SecretBytes opened = check(open(key32, associated_data, blob), "floor open");
    floor_text = base64_encode_public(view_of(opened));
  });
  if (floor_text != attachment_text) fail("floor round trip");

  // The sealing functions alone, with the same key and associated data.
  Bytes sealed_alone;
  cases[0].alone = meter.measure(rounds, [&] {
    sealed_alone = check(client::seal_local(key, associated_data, secret_copy(attachment)), "seal_local");
  });
  cases[1].alone = meter.measure(rounds, [&] {
    if (check(client::open_local(key, associated_data, sealed_alone), "open_local").size() != kSize) {
      fail("open_local size");
    }
  });
  print_attachments(cases, time, meter.counts());
}

// The company whose key the device trusts, and the trust request.
client::RecoveryVault trusting_company(const BenchDevice& device) {
  const std::string label = "vesk/recovery/v1/" + kInstallation + "/" + kAccount + "/" + kCompanyId;
  client::RecoveryVault company =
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
  return company;
}

// A fresh root for the device's files, removed at the end.
class BenchRoot {
 public:
  BenchRoot() {
    char root_template[] = "/tmp/vesk-bench-messaging-XXXXXX";
    const char* root_text = ::mkdtemp(root_template);
    if (root_text == nullptr) fail("mkdtemp");
    path_ = root_text;
  }
  ~BenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  // The child run under callgrind: "--callgrind <prefix> <rounds>".
  if (argc == 4 && std::string(argv[1]) == "--callgrind") {
    std::optional<InstructionCounter> counter = InstructionCounter::callgrind(argv[2]);
    if (!counter) fail("callgrind counter");
    Meter meter(std::move(counter));
    host::reuse_freed_memory();
    const BenchRoot root;
    const BenchDevice device(root.path());
    bench_attachments(device, meter, std::max(1, std::atoi(argv[3])), false);
    return 0;
  }

  // The process set up as the program sets itself up before its first request.
  host::reuse_freed_memory();
  {
    const BenchRoot root;
    const BenchDevice device(root.path());
    const client::RecoveryVault company = trusting_company(device);
    bench_verify_devices(device, company);
    Meter meter(InstructionCounter::hardware());
    bench_attachments(device, meter, 5, true);
    if (meter.counts()) return 0;
  }
  const char* skip = std::getenv("VESK_BENCH_NO_CALLGRIND");
  if ((skip == nullptr || std::string(skip) != "1") && vesk_bench::valgrind_available()) {
    const BenchRoot counts;
    std::printf("instructions under callgrind (mean of 2 requests each):\n");
    std::fflush(stdout);
    if (std::system(vesk_bench::callgrind_command(counts.path().string(), "2").c_str()) != 0) {
      fail("the callgrind run");
    }
  }
  return 0;
}
