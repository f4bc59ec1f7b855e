// Host test fixtures: drive the built vesk-desktop-crypto the way the front end
// does, one run of the program per call, several request lines in and one
// parsed reply per line out.
//
//   TempRoot root;                               // fresh directory, removed after
//   DeviceIds device = DeviceIds::fresh();       // lowercase UUIDs and a key
//   auto replies = run_host(root.text(), {request(device, "createRecoveryVault"),
//                                          request(device, "openRecoveryVault")});
//   EXPECT_EQ(replies[0].outcome, "ok");         // or "Invalid", "Unverified", "Unavailable"
//   replies[0].result["key_id"] ...              // the "result" member as nlohmann::json
//   request(device, "openMessagingDevice", {{"create", true}})   // further members
//
// run_host checks that the program exits with status 0, writes nothing on
// standard error and answers every line; a reply whose shape is wrong gets the
// outcome "malformed reply".
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <unistd.h>
#include <chrono>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/error.h"
#include "bin/desktop/request/reply.h"
#include "child_process.h"
#include "support/failure_trace_listener.h"
#include "support/outcome.h"

namespace vesk_test {

inline const std::string kHostBinary = VESK_DESKTOP_CRYPTO_BINARY;

// Random bytes for ids and keys of test devices (not for anything secret).
inline std::vector<std::uint8_t> test_random_bytes(std::size_t count) {
  static std::random_device device;
  static std::mt19937_64 generator(device());
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

// A random version-4 UUID in lowercase canonical form.
inline std::string random_uuid() {
  std::vector<std::uint8_t> bytes = test_random_bytes(16);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

// Padded standard base64 of 32 random bytes: a storage key as requests carry it.
inline std::string random_storage_key() { return vesk_crypto::base64_encode(test_random_bytes(32)); }

// The envelope of one device: its three ids and its storage key.
struct DeviceIds {
  std::string installation;
  std::string account;
  std::string id;
  std::string storage_key;

  static DeviceIds fresh() { return {random_uuid(), random_uuid(), random_uuid(), random_storage_key()}; }

  // Another device of the same installation and account, with its own key.
  DeviceIds sibling() const { return {installation, account, random_uuid(), random_storage_key()}; }

  // "installation.account.id": the stem of the device's two files.
  std::string stem() const { return installation + "." + account + "." + id; }
};

// A request line for `device` calling `method`; add members with request[...].
inline nlohmann::json request(const DeviceIds& device, std::string_view method) {
  return nlohmann::json{{"installation", device.installation},
                        {"account", device.account},
                        {"id", device.id},
                        {"storage_key", device.storage_key},
                        {"method", std::string(method)}};
}

// The same with further members, e.g. request(device, "openMessagingDevice", {{"create", true}}).
inline nlohmann::json request(const DeviceIds& device, std::string_view method, const nlohmann::json& members) {
  nlohmann::json line = request(device, method);
  for (const auto& [name, value] : members.items()) line[name] = value;
  return line;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the fixture goes away.
class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-host-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string text() const { return path_.string(); }
  // The path of one of a device's files in this root: suffix ".sealed" or ".sqlite".
  std::filesystem::path file(const DeviceIds& device, std::string_view suffix) const {
    return path_ / (device.stem() + std::string(suffix));
  }

 private:
  std::filesystem::path path_;
};

// One parsed reply line.
struct HostReply {
  std::string outcome;    // "ok" for a result, else the CryptoError's name
  nlohmann::json result;  // the "result" member (null for an error)
  std::string line;       // the reply line as written, without its newline
  std::string refusal;    // where the program refused (its refusal report), when built with it
};

// The refusal report of one run of the program (builds with
// VESK_REFUSAL_REPORT): a file the program writes one line per reply to,
// "ok" or the site of the request's first refusal.
class RefusalReportFile {
 public:
  RefusalReportFile() : file_(std::tmpfile()) {
    if (file_ == nullptr) ADD_FAILURE() << "tmpfile failed";
  }
  ~RefusalReportFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  RefusalReportFile(const RefusalReportFile&) = delete;
  RefusalReportFile& operator=(const RefusalReportFile&) = delete;

  ChildSetup setup() const {
    if (file_ == nullptr) return {};
    const int fd = ::fileno(file_);
    return {{"VESK_REFUSAL_FD=" + std::to_string(fd)}, {fd}};
  }

  // The lines written so far. Read at offsets of its own: the program shares
  // the file's offset and keeps writing at it.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    if (file_ == nullptr) return lines;
    std::string text;
    std::array<char, 4096> chunk{};
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(::fileno(file_), chunk.data(), chunk.size(), offset);
      if (got <= 0) break;
      text.append(chunk.data(), static_cast<std::size_t>(got));
      offset += got;
    }
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // Gives reply `index` its line and notes a refusal for the test's failure output.
  void attach(HostReply& reply, std::size_t index, const std::vector<std::string>& lines) const {
    if (index >= lines.size()) return;
    reply.refusal = lines[index];
    if (lines[index] != "ok") note_program_refusal("request " + std::to_string(index) + ": " + lines[index]);
  }

  void attach_to(std::vector<HostReply>& replies) const {
    const std::vector<std::string> written = lines();
    for (std::size_t i = 0; i < replies.size(); ++i) attach(replies[i], i, written);
  }

 private:
  FILE* file_;
};

// Reads one reply line: {"result": value} or {"error": one of the three messages}.
inline HostReply parse_reply(const std::string& line) {
  HostReply reply;
  reply.line = line;
  reply.outcome = "malformed reply";
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  if (!parsed.is_object() || parsed.size() != 1) return reply;
  if (parsed.contains("result")) {
    reply.outcome = "ok";
    reply.result = parsed["result"];
    return reply;
  }
  if (!parsed.contains("error") || !parsed["error"].is_string()) return reply;
  for (const auto error : {vesk_crypto::CryptoError::Invalid, vesk_crypto::CryptoError::Unverified,
                           vesk_crypto::CryptoError::Unavailable}) {
    if (parsed["error"].get<std::string>() == vesk_crypto::host::error_message(error)) {
      reply.outcome = error_name(error);
    }
  }
  return reply;
}

// The same for a line as ChildProcess::read_output_line returns it, with its newline.
inline HostReply parse_reply_line(const std::string& line) {
  const bool ends_line = !line.empty() && line.back() == '\n';
  return parse_reply(ends_line ? line.substr(0, line.size() - 1) : line);
}

// The next reply line of `host` within `timeout`; outcome "no reply" without one.
inline HostReply read_reply(ChildProcess& host, std::chrono::milliseconds timeout) {
  const std::optional<std::string> line = host.read_output_line(timeout);
  if (!line) return HostReply{"no reply", nullptr, ""};
  return parse_reply_line(*line);
}

// Runs the program once on `root`, one line per request (raw text, no newline),
// and returns the parsed replies in order.
inline std::vector<HostReply> run_host_lines(const std::string& root, const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  const RefusalReportFile report;
  const ChildOutcome run = run_child(kHostBinary, {root}, input, false, report.setup());
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.errors, "");
  std::vector<HostReply> replies;
  std::size_t start = 0;
  while (start < run.output.size()) {
    const std::size_t end = run.output.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "reply without its newline";
      break;
    }
    replies.push_back(parse_reply(run.output.substr(start, end - start)));
    start = end + 1;
  }
  EXPECT_EQ(replies.size(), lines.size()) << "one reply per request line";
  replies.resize(lines.size(), HostReply{"missing reply", nullptr, "", ""});
  report.attach_to(replies);
  return replies;
}

inline std::vector<HostReply> run_host(const std::string& root, const std::vector<nlohmann::json>& requests) {
  std::vector<std::string> lines;
  for (const nlohmann::json& request : requests) lines.push_back(request.dump());
  return run_host_lines(root, lines);
}

inline HostReply run_host_once(const std::string& root, const nlohmann::json& request) {
  return run_host(root, {request}).front();
}

// The same, but each reply must arrive within `deadline` of the previous one
// (the program is killed otherwise, and the missing replies fail the test):
// for requests that must not hang.
inline std::vector<HostReply> run_host_within(const std::string& root, const std::vector<nlohmann::json>& requests,
                                              std::chrono::milliseconds deadline) {
  const RefusalReportFile report;
  ChildProcess child(kHostBinary, {root}, report.setup());
  std::string input;
  for (const nlohmann::json& request : requests) input += request.dump() + "\n";
  EXPECT_TRUE(child.write_input(input));
  child.close_input();
  std::vector<HostReply> replies;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::optional<std::string> line = child.read_output_line(deadline);
    if (!line) {
      ADD_FAILURE() << "no reply to request " << i << " within " << deadline.count() << " ms";
      break;
    }
    replies.push_back(parse_reply_line(*line));
  }
  const ChildOutcome end = child.finish(deadline);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.errors, "");
  replies.resize(requests.size(), HostReply{"missing reply", nullptr, "", ""});
  report.attach_to(replies);
  return replies;
}

// The bytes of a file, for checks that a file did not change.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::array<char, 65536> buffer;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) bytes.append(buffer.data(), got);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace vesk_test
