// bench_host_conversation: what "send" and "receive" cost through the request
// loop's handling of one line (parse, envelope, dispatch, reply text), per
// request, in three settings:
//
//   1. A group of 2 and one of 100 devices, next to
//      DeviceDatabase::prepare_message and DeviceDatabase::receive alone on
//      the same files in the same run. The difference is the host's share:
//      opening the database and rebuilding the Device (every request does;
//      the calls alone reuse one open database), verifying every listed
//      device's enrollment, the roster digest, the statement checks and JSON.
//   2. A device holding 1, 10 and 100 conversations of 10 members, each
//      request in one of them: nothing about the other conversations changes,
//      so a request should cost about the same however many the device holds
//      (target: 100 conversations at most 2.2 times one).
//   3. A conversation of 2 devices next to its floor (request_floor.h): a
//      fresh connection, every "meta" and "mls" row read and opened, the
//      rows the request wrote in one FULL-sync transaction, and the raw
//      cryptography of the request (target: at most 1.3 times the floor).
//
// Wall time per request (the median) moves with other work on the machine;
// instructions per request do not. They come from the CPU's counter where the
// kernel gives it; otherwise, when valgrind is installed, the program runs
// settings 2 and 3 again under callgrind with fewer requests and prints the
// counts from there (VESK_BENCH_NO_CALLGRIND=1 skips that run).
//
// Usage: bench_host_conversation [messages]; default 20 per case.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/seal.h"
#include "hpke/aes128_gcm.h"
#include "hpke/hpke.h"
#include "hpke/kdf.h"
#include "host_fixture.h"
#include "instruction_count.h"
#include "recovery/recovery_action.h"
#include "request_floor.h"
#include "table_rows.h"

namespace {

using namespace vesk_bench;
using namespace vesk_bench::host_fixture;

// ---- measuring one request ----

// Wall time and, with a counter, instructions of each request of one kind.
struct Samples {
  std::vector<double> milliseconds;
  std::vector<std::uint64_t> instructions;

  double median_ms() const {
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
  // Millions of instructions, the mean over the requests.
  double mean_minstr() const {
    if (instructions.empty()) return 0;
    double total = 0;
    for (const std::uint64_t count : instructions) total += static_cast<double>(count);
    return total / static_cast<double>(instructions.size()) / 1e6;
  }
};

class Meter {
 public:
  explicit Meter(std::optional<InstructionCounter> counter) : counter_(std::move(counter)) {}

  bool counts() const { return counter_.has_value(); }
  const char* source() const { return counter_ ? counter_->source() : "none"; }

  // Runs `request` once and keeps its figures; returns what it returns.
  template <class Request>
  auto measure(Samples& samples, Request&& request) {
    if (counter_) counter_->start();
    const auto start = Clock::now();
    if constexpr (std::is_void_v<std::invoke_result_t<Request&>>) {
      request();
      record(samples, start);
    } else {
      auto result = request();
      record(samples, start);
      return result;
    }
  }

 private:
  void record(Samples& samples, Clock::time_point start) {
    samples.milliseconds.push_back(milliseconds_since(start));
    if (counter_) samples.instructions.push_back(counter_->stop());
  }

  std::optional<InstructionCounter> counter_;
};

// What to print: wall time when it means something (not under valgrind),
// instructions when they were counted.
struct Columns {
  bool time = true;
  bool instructions = false;
};

std::string figures(const Columns& columns, const Samples& samples, const Samples& base) {
  char text[160];
  std::string line;
  if (columns.time) {
    std::snprintf(text, sizeof text, "%9.3f ms  x%5.2f", samples.median_ms(), samples.median_ms() / base.median_ms());
    line += text;
  }
  if (columns.instructions) {
    std::snprintf(text, sizeof text, "%s%8.2f M instr  x%5.2f", columns.time ? "   " : "", samples.mean_minstr(),
                  samples.mean_minstr() / base.mean_minstr());
    line += text;
  }
  return line;
}

// ---- 1. groups of 2 and 100 devices, loop and database alone ----

void run_group(unsigned size, int messages) {
  const TemporaryRoot root("vesk-bench-conversation");
  Loop loop(root.path());
  const Company company = make_company();

  std::vector<Member> members;
  members.push_back(open_device(loop, company, 1));  // the sender
  members.push_back(open_device(loop, company, 2));  // the receiver
  for (unsigned i = 3; i <= size; ++i) members.push_back(package_member(company, i));
  std::vector<std::string> packages = key_packages(loop, members[1], 1);
  for (std::size_t i = 2; i < members.size(); ++i) packages.push_back(key_packages(loop, members[i], 1)[0]);
  Conversation conversation = start_conversation(loop, uuid(0xcc, size), members, packages);
  const Member& sender = conversation.members[0];
  const Member& receiver = conversation.members[1];

  // "send" through the loop (the lines are made beforehand).
  std::vector<std::string> send_lines;
  for (int i = 0; i < messages; ++i) {
    send_lines.push_back(Loop::messaging_line(
        sender, send_payload(conversation.id, conversation.devices, company, uuid(0x5e, static_cast<unsigned>(i)))));
  }
  std::vector<std::optional<JsonValue>> replies;
  const auto send_start = Clock::now();
  for (const std::string& line : send_lines) replies.push_back(loop.run(line));
  const double send_ms = milliseconds_since(send_start) / messages;
  std::vector<Delivery> sent;
  for (int i = 0; i < messages; ++i) {
    const json::ParsedJson value = Loop::messaging_value(replies[static_cast<std::size_t>(i)]);
    sent.push_back(Delivery{"message", uuid(0x5e, static_cast<unsigned>(i)), *value.view().member("epoch").unsigned_integer(),
                            unb64(std::string(*value.view().member("ciphertext").string())), Bytes(), "", ""});
  }

  // DeviceDatabase::prepare_message alone on the sender's file.
  std::vector<IdentityPin> pins;
  for (const Member& member : members) pins.push_back(IdentityPin{to_bytes(as_bytes(label_of(member))), member.signing_key});
  const Bytes group_id = to_bytes(as_bytes(std::string("vesk/") + kInstallation + "/" + conversation.id));
  std::vector<Delivery> prepared_alone;
  double prepare_ms = 0;
  {
    auto database = open_database_of(loop.root(), sender);
    std::vector<std::string> audience;
    for (const Member& member : members) audience.push_back(member.account);
    std::sort(audience.begin(), audience.end());
    const Recipient recipient = check(company.vault->recipient(), "recipient");
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
      const std::string client_id = uuid(0x5f, static_cast<unsigned>(i));
      const durable::PreparedMessage message = check(
          database->prepare_message(group_id, Context{kInstallation, conversation.id, client_id, 0}, audience,
                                    secret_copy(as_bytes("a message of moderate length")), {recipient}),
          "prepare_message");
      prepared_alone.push_back(Delivery{"message", client_id, message.epoch, message.ciphertext, Bytes(), "", ""});
    }
    prepare_ms = milliseconds_since(start) / messages;
  }

  for (Delivery& delivery : sent) sign(loop, sender, conversation.id, conversation.roster, delivery);

  // "receive" through the loop, in order after the bootstrap.
  std::uint64_t sequence = conversation.sequence;
  std::vector<std::string> receive_lines;
  for (const Delivery& delivery : sent) {
    receive_lines.push_back(Loop::messaging_line(
        receiver, receive_payload(conversation.id, conversation.devices, sender, delivery, ++sequence)));
  }
  replies.clear();
  const auto receive_start = Clock::now();
  for (const std::string& line : receive_lines) replies.push_back(loop.run(line));
  const double receive_ms = milliseconds_since(receive_start) / messages;
  for (const std::optional<JsonValue>& reply : replies) Loop::messaging_value(reply);

  // DeviceDatabase::receive alone on the receiver's file, for the messages
  // prepared above.
  double database_receive_ms = 0;
  {
    auto database = open_database_of(loop.root(), receiver);
    const IdentityPin sender_pin{to_bytes(as_bytes(label_of(sender))), sender.signing_key};
    const auto start = Clock::now();
    for (const Delivery& delivery : prepared_alone) {
      check(database->receive(group_id, delivery.client_id, ++sequence, delivery.ciphertext, pins,
                              Context{kInstallation, conversation.id, delivery.client_id, 0}, sender_pin,
                              receiver.account),
            "receive");
    }
    database_receive_ms = milliseconds_since(start) / messages;
  }

  std::printf("group of %3u devices, %d messages each way:\n", size, messages);
  std::printf("  send    through the loop %8.3f ms   prepare_message alone %8.3f ms   ratio %5.2f\n", send_ms,
              prepare_ms, send_ms / prepare_ms);
  std::printf("  receive through the loop %8.3f ms   receive alone         %8.3f ms   ratio %5.2f\n", receive_ms,
              database_receive_ms, receive_ms / database_receive_ms);
}

// ---- 2. a device holding 1, 10 and 100 conversations ----

struct HeldCase {
  unsigned conversations = 0;
  Samples send;
  Samples receive;
};

// Sender and receiver hold `count` conversations of 10 members each (the
// other 8 without files); every measured request is in the first one.
HeldCase run_held(Meter& meter, unsigned count, int messages) {
  const TemporaryRoot root("vesk-bench-held");
  Loop loop(root.path());
  const Company company = make_company();
  std::vector<Member> members;
  members.push_back(open_device(loop, company, 1));
  members.push_back(open_device(loop, company, 2));
  for (unsigned i = 3; i <= 10; ++i) members.push_back(package_member(company, i));
  const std::vector<std::string> receiver_packages = key_packages(loop, members[1], count);

  std::vector<Conversation> conversations;
  for (unsigned c = 0; c < count; ++c) {
    std::vector<std::string> packages{receiver_packages[c]};
    for (std::size_t i = 2; i < members.size(); ++i) packages.push_back(key_packages(loop, members[i], 1)[0]);
    conversations.push_back(start_conversation(loop, uuid(0xcc, c), members, packages));
  }
  Conversation& conversation = conversations.front();
  const Member& sender = members[0];
  const Member& receiver = members[1];

  HeldCase result;
  result.conversations = count;
  std::vector<Delivery> sent;
  for (int i = 0; i < messages; ++i) {
    const std::string client_id = uuid(0x5e, static_cast<unsigned>(i));
    const std::string line =
        Loop::messaging_line(sender, send_payload(conversation.id, conversation.devices, company, client_id));
    const json::ParsedJson value = Loop::messaging_value(meter.measure(result.send, [&] { return loop.run(line); }));
    sent.push_back(Delivery{"message", client_id, *value.view().member("epoch").unsigned_integer(),
                            unb64(std::string(*value.view().member("ciphertext").string())), Bytes(), "", ""});
  }
  for (Delivery& delivery : sent) sign(loop, sender, conversation.id, conversation.roster, delivery);
  for (const Delivery& delivery : sent) {
    const std::string line = Loop::messaging_line(
        receiver, receive_payload(conversation.id, conversation.devices, sender, delivery, ++conversation.sequence));
    Loop::messaging_value(meter.measure(result.receive, [&] { return loop.run(line); }));
  }
  return result;
}

void print_held(const Columns& columns, const std::vector<HeldCase>& cases) {
  std::printf("a device holding 1, 10 and 100 conversations of 10 members; per request, x = against 1 conversation\n");
  for (const HeldCase& held : cases) {
    std::printf("  %3u conversations  send    %s\n", held.conversations,
                figures(columns, held.send, cases.front().send).c_str());
    std::printf("  %3u conversations  receive %s\n", held.conversations,
                figures(columns, held.receive, cases.front().receive).c_str());
  }
  std::printf("  (target: 100 conversations at most x 2.20)\n");
}

// ---- 3. two devices next to the floor ----

// A signature the request must check: key, message, signature.
struct SignatureCheck {
  Bytes key;
  Bytes message;
  Bytes signature;
  void run() const {
    if (!ed25519::verify(key, message, signature)) fail("floor verify");
  }
};

// The approval of each listed device, as the enrollment check verifies it.
std::vector<SignatureCheck> enrollment_checks(const Company& company, const std::vector<Member>& members) {
  std::vector<SignatureCheck> checks;
  const Bytes company_key = check(company.vault->signing_identity(), "signing identity").signing_key;
  for (const Member& member : members) {
    const json::ParsedJson entry = read_back(member.entry);
    const JsonView enrollment = entry.view().member("enrollment");
    checks.push_back(SignatureCheck{company_key,
                                    recovery::action_signing_bytes(
                                        unb64(std::string(*enrollment.member("statements").member("approved").string()))),
                                    unb64(std::string(*enrollment.member("approval_signature").string()))});
  }
  return checks;
}

Bytes random_bytes(std::size_t size) {
  Bytes bytes(size);
  check(random_fill(bytes.data(), bytes.size()), "random bytes");
  return bytes;
}

SignatureCheck signed_by(const ed25519::SigningKey& key, Bytes message) {
  const ByteView public_key = key.public_key();
  Bytes signature = check(key.sign(message), "floor sign");
  return SignatureCheck{Bytes(public_key.begin(), public_key.end()), std::move(message), std::move(signature)};
}

// The key derivations of one message from a sender's ratchet: key, nonce and
// next secret, and the sender data's key and nonce.
void message_key_derivations(const Bytes& secret) {
  for (const char* label : {"key", "nonce", "secret", "sender key", "sender nonce"}) {
    check(hpke::hkdf_expand(secret, as_bytes(std::string_view(label)), 32), "floor expand");
  }
}

// The raw cryptography of a "send" to a conversation of `members`: the
// enrollment checks, the signed history record, the MLS application message
// (content signature, derivations, content and sender data encrypted), and
// the recovery envelope (the record's signature checked, as the envelope
// requires of every record it takes; the record sealed under a fresh key,
// that key wrapped to each trusted key).
std::function<void()> send_crypto(const Company& company, const std::vector<Member>& members, std::size_t record_size,
                                  std::size_t message_size) {
  auto signer = std::make_shared<ed25519::SigningKey>(
      check(ed25519::SigningKey::from_seed(random_bytes(32)), "floor signing key"));
  const Bytes recipient = check(company.vault->recipient(), "recipient").public_key;
  Bytes record = random_bytes(record_size);
  SignatureCheck record_check = signed_by(*signer, record);
  return [checks = enrollment_checks(company, members), signer, recipient, record = std::move(record),
          record_check = std::move(record_check), content = random_bytes(message_size), secret = random_bytes(32),
          key16 = random_bytes(16), nonce = random_bytes(12)] {
    for (const SignatureCheck& approval : checks) approval.run();
    check(signer->sign(record), "history signature");
    check(signer->sign(content), "content signature");
    message_key_derivations(secret);
    check(hpke::aes128_gcm_seal(key16, nonce, ByteView{}, content), "content encryption");
    check(hpke::aes128_gcm_seal(key16, nonce, ByteView{}, ByteView(content.data(), 12)), "sender data");
    record_check.run();
    const Key32 content_key = check(random_key(), "content key");
    check(seal(content_key, ByteView{}, record), "record encryption");
    check(hpke::seal_base(recipient, ByteView{}, ByteView{}, content_key.view()), "key wrap");
  };
}

// The raw cryptography of receiving another device's message: the
// enrollment checks, the delivery statement's signature and digests, the MLS
// message (sender data and content decrypted, derivations, content
// signature) and the history record's signature.
std::function<void()> receive_crypto(const Company& company, const std::vector<Member>& members,
                                     std::size_t statement_size, std::size_t message_size, std::size_t record_size) {
  const ed25519::SigningKey sender = check(ed25519::SigningKey::from_seed(random_bytes(32)), "floor signing key");
  const Bytes key16 = random_bytes(16);
  const Bytes nonce = random_bytes(12);
  const Bytes content = random_bytes(message_size);
  return [checks = enrollment_checks(company, members), statement = signed_by(sender, random_bytes(statement_size)),
          content_signature = signed_by(sender, content), record = signed_by(sender, random_bytes(record_size)),
          sealed_content = check(hpke::aes128_gcm_seal(key16, nonce, ByteView{}, content), "seal"),
          sealed_sender = check(hpke::aes128_gcm_seal(key16, nonce, ByteView{}, ByteView(content.data(), 12)), "seal"),
          key16, nonce, secret = random_bytes(32)] {
    for (const SignatureCheck& approval : checks) approval.run();
    statement.run();
    (void)sha256(sealed_content);
    (void)sha256(ByteView{});
    check(hpke::aes128_gcm_open(key16, nonce, ByteView{}, sealed_sender), "sender data");
    message_key_derivations(secret);
    check(hpke::aes128_gcm_open(key16, nonce, ByteView{}, sealed_content), "content decryption");
    content_signature.run();
    record.run();
  };
}

Key32 storage_key_of(const Member& member) {
  Key32 key;
  if (!Key32::from_view(unb64(member.storage_key), key)) fail("storage key");
  return key;
}

// The plaintext size of the one written row of a namespace.
std::size_t written_plaintext(const RowChanges& changes, const std::string& name_space) {
  for (const WrittenRow& row : changes.written) {
    if (row.key.first == name_space) return row.size - 28;
  }
  fail("no written row of the namespace");
}

struct FloorCase {
  Samples send, send_floor, receive, receive_floor;
};

FloorCase run_floor(Meter& meter, int messages) {
  const TemporaryRoot root("vesk-bench-floor");
  Loop loop(root.path());
  const Company company = make_company();
  std::vector<Member> members{open_device(loop, company, 1), open_device(loop, company, 2)};
  Conversation conversation = start_conversation(loop, uuid(0xcc, 2), members, key_packages(loop, members[1], 1));
  const Member& sender = members[0];
  const Member& receiver = members[1];
  const std::filesystem::path sender_file = database_path(root.path(), sender);
  const std::filesystem::path receiver_file = database_path(root.path(), receiver);
  const auto send = [&](const std::string& client_id) {
    const json::ParsedJson value = loop.messaging(sender, send_payload(conversation.id, conversation.devices, company, client_id));
    Delivery delivery{"message", client_id, *value.view().member("epoch").unsigned_integer(),
                      unb64(std::string(*value.view().member("ciphertext").string())), Bytes(), "", ""};
    sign(loop, sender, conversation.id, conversation.roster, delivery);
    return delivery;
  };
  const auto receive_payload_of = [&](const Delivery& delivery) {
    return receive_payload(conversation.id, conversation.devices, sender, delivery, ++conversation.sequence);
  };

  // Calibration: the rows one send and one receive write.
  const Rows sender_before = read_rows(sender_file);
  const Delivery first = send(uuid(0x5d, 0));
  const RowChanges send_rows = changes_between(sender_before, read_rows(sender_file));
  const Rows receiver_before = read_rows(receiver_file);
  loop.messaging(receiver, receive_payload_of(first));
  const RowChanges receive_rows = changes_between(receiver_before, read_rows(receiver_file));

  const std::size_t record_size = written_plaintext(send_rows, "history");
  const Bytes group_id = to_bytes(as_bytes(std::string("vesk/") + kInstallation + "/" + conversation.id));
  const std::string trusted = "company-keys";
  RequestFloor send_floor(sender_file, root.path() / "floor-send.sqlite", label_of(sender), storage_key_of(sender),
                          {{"app", trusted}, {"outbox", "[\"" + b64(group_id) + "\",\"" + first.client_id + "\"]"}},
                          send_rows, send_crypto(company, members, record_size, first.ciphertext.size()));
  RequestFloor receive_floor(receiver_file, root.path() / "floor-receive.sqlite", label_of(receiver),
                             storage_key_of(receiver), {{"app", trusted}, {"cursor", b64(group_id)}}, receive_rows,
                             receive_crypto(company, members, first.statement.size(), first.ciphertext.size(),
                                            record_size));

  FloorCase result;
  std::vector<Delivery> sent;
  for (int i = 0; i < messages; ++i) {
    const std::string client_id = uuid(0x5e, static_cast<unsigned>(i));
    const std::string line =
        Loop::messaging_line(sender, send_payload(conversation.id, conversation.devices, company, client_id));
    const json::ParsedJson value = Loop::messaging_value(meter.measure(result.send, [&] { return loop.run(line); }));
    sent.push_back(Delivery{"message", client_id, *value.view().member("epoch").unsigned_integer(),
                            unb64(std::string(*value.view().member("ciphertext").string())), Bytes(), "", ""});
    meter.measure(result.send_floor, [&] { send_floor.run(); });
  }
  for (Delivery& delivery : sent) sign(loop, sender, conversation.id, conversation.roster, delivery);
  for (const Delivery& delivery : sent) {
    const std::string line = Loop::messaging_line(receiver, receive_payload_of(delivery));
    Loop::messaging_value(meter.measure(result.receive, [&] { return loop.run(line); }));
    meter.measure(result.receive_floor, [&] { receive_floor.run(); });
  }
  return result;
}

void print_floor(const Columns& columns, const FloorCase& floor) {
  std::printf("2 devices through the loop; x = against the floor (fresh connection, every meta and mls row opened,\n"
              "the written rows in one FULL-sync transaction, the raw cryptography)\n");
  std::printf("  floor   send    %s\n", figures(columns, floor.send_floor, floor.send_floor).c_str());
  std::printf("  request send    %s\n", figures(columns, floor.send, floor.send_floor).c_str());
  std::printf("  floor   receive %s\n", figures(columns, floor.receive_floor, floor.receive_floor).c_str());
  std::printf("  request receive %s\n", figures(columns, floor.receive, floor.receive_floor).c_str());
  std::printf("  (target: at most x 1.30)\n");
}

// Settings 2 and 3, printed with the given columns.
void run_per_request_cases(Meter& meter, const Columns& columns, int messages) {
  std::vector<HeldCase> held;
  for (const unsigned count : {1u, 10u, 100u}) held.push_back(run_held(meter, count, messages));
  print_held(columns, held);
  print_floor(columns, run_floor(meter, messages));
}

}  // namespace

int main(int argc, char** argv) {
  // The child run under callgrind: "--callgrind <prefix> <messages>".
  if (argc == 4 && std::string(argv[1]) == "--callgrind") {
    std::optional<InstructionCounter> counter = InstructionCounter::callgrind(argv[2]);
    if (!counter) fail("callgrind counter");
    Meter meter(std::move(counter));
    run_per_request_cases(meter, Columns{false, true}, std::max(1, std::atoi(argv[3])));
    return 0;
  }

  const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  run_group(2, messages);
  run_group(100, messages);

  Meter meter(InstructionCounter::hardware());
  std::printf("per request: median wall time%s, %d requests per case\n",
              meter.counts() ? " and mean instructions (CPU counter)" : "", messages);
  run_per_request_cases(meter, Columns{true, meter.counts()}, messages);

  const char* skip = std::getenv("VESK_BENCH_NO_CALLGRIND");
  if (!meter.counts() && (skip == nullptr || std::string(skip) != "1") && valgrind_available()) {
    const TemporaryRoot counts("vesk-bench-callgrind");
    const int counted = 3;
    std::printf("\ninstructions per request under callgrind (mean of %d requests per case):\n", counted);
    std::fflush(stdout);
    if (std::system(callgrind_command(counts.path().string(), std::to_string(counted)).c_str()) != 0) {
      fail("the callgrind run");
    }
  }
  return 0;
}
