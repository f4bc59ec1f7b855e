// Two programs serving one root, as when the front end starts a second child
// or repeats a request through a new one while the first still runs: their
// requests on one device take turns, none is refused for a lock, neither
// program starves, and a delivery offered to both is taken in once.
#include <chrono>
#include <future>
#include <string>

#include "bin/desktop/conversation_fixtures.h"

namespace vesk_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

HostReply call(ChildProcess& host, const nlohmann::json& line) {
  if (!host.write_input(line.dump() + "\n")) return HostReply{"program gone", nullptr, ""};
  return read_reply(host, 30s);
}

struct Tally {
  int answered = 0;
  int refused = 0;
  std::string first_refusal;
};

// One program writing and reading the device's records in a loop for `span`.
Tally drive(const TempRoot& root, const DeviceIds& device, Clock::duration span, const std::string& name) {
  ChildProcess host(kHostBinary, {root.text()});
  Tally tally;
  const auto end = Clock::now() + span;
  for (int i = 0; Clock::now() < end; ++i) {
    const std::string key = name + "-" + std::to_string(i % 16);
    const nlohmann::json payload = i % 2 == 0 ? nlohmann::json{{"operation", "write"}, {"key", key}, {"value", "AAEC"}}
                                              : nlohmann::json{{"operation", "read"}, {"namespace", "app"}, {"key", key}};
    const HostReply reply = call(host, request(device, "messagingCommand", {{"payload", payload}}));
    if (reply.outcome == "ok") {
      ++tally.answered;
    } else if (tally.refused++ == 0) {
      tally.first_refusal = reply.line;
    }
  }
  host.close_input();
  host.finish(10s);
  return tally;
}

TEST(TwoPrograms, RequestsOnOneDeviceTakeTurnsWithoutRefusalOrStarvation) {
  TempRoot root;
  const DeviceIds device = DeviceIds::fresh();
  ASSERT_EQ(run_host_once(root.text(), request(device, "openMessagingDevice", {{"create", true}})).outcome, "ok");

  const Tally alone = drive(root, device, 1500ms, "alone");
  ASSERT_EQ(alone.refused, 0) << alone.first_refusal;

  auto first = std::async(std::launch::async, [&] { return drive(root, device, 3s, "first"); });
  auto second = std::async(std::launch::async, [&] { return drive(root, device, 3s, "second"); });
  const Tally a = first.get();
  const Tally b = second.get();
  EXPECT_EQ(a.refused, 0) << a.first_refusal;
  EXPECT_EQ(b.refused, 0) << b.first_refusal;
  const int both = a.answered + b.answered;
  EXPECT_GE(a.answered * 10, both * 3) << a.answered << " of " << both;
  EXPECT_GE(b.answered * 10, both * 3) << b.answered << " of " << both;
  // Both together in 3 s, against one program alone in 1.5 s: at least half its rate.
  EXPECT_GE(both * 2, alone.answered) << both << " in 3 s; alone " << alone.answered << " in 1.5 s";
}

TEST(TwoPrograms, TheSameDeliveryOfferedToBothIsTakenInOnce) {
  ConversationHost host;
  const Party a = host.add_party();
  const Party b = host.add_party();
  const Conversation talk = host.start({&a, &b});
  ChildProcess one(kHostBinary, {host.root().text()});
  ChildProcess other(kHostBinary, {host.root().text()});
  for (std::uint64_t sequence = 2; sequence < 8; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    const std::optional<Delivery> message = host.send_message(a, talk, "message " + std::to_string(sequence));
    ASSERT_TRUE(message.has_value());
    nlohmann::json line = request(b.ids, "messagingCommand");
    line["payload"] = host.receive_payload(talk, *message, sequence);
    const std::string text = line.dump() + "\n";
    ASSERT_TRUE(one.write_input(text));
    ASSERT_TRUE(other.write_input(text));
    const HostReply replies[] = {read_reply(one, 30s), read_reply(other, 30s)};
    ASSERT_NE(replies[0].outcome, "no reply");
    ASSERT_NE(replies[1].outcome, "no reply");
    const int taken = (replies[0].outcome == "ok" ? 1 : 0) + (replies[1].outcome == "ok" ? 1 : 0);
    EXPECT_EQ(taken, 1) << replies[0].line << "\n" << replies[1].line;
    // The other answers as the same delivery repeated later does.
    const HostReply repeated = host.call(line);
    EXPECT_NE(repeated.outcome, "ok");
    for (const HostReply& reply : replies) {
      if (reply.outcome != "ok") {
        EXPECT_EQ(reply.line, repeated.line);
      }
    }
  }
  one.close_input();
  other.close_input();
  EXPECT_TRUE(one.finish(10s).exited);
  EXPECT_TRUE(other.finish(10s).exited);
}

}  // namespace
}  // namespace vesk_test
