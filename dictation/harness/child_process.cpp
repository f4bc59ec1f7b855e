// ChildProcess: fork and exec with pipes, line reading with deadlines.
#include "harness/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The constructor copies the current process environment from here.
extern char** environ;

namespace vesk_dictation::harness {
namespace {

// Prefix test via rfind at position 0, so "LC_" matches every LC_ variable, such as LC_ALL=C.
bool is_replaced(const std::string& entry) {
  for (const char* prefix : {"LANG=", "LANGUAGE=", "LC_", "ALSA_CONFIG_PATH="}) {
    if (entry.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::map<std::string, std::string>& environment) {
  std::vector<std::string> entries;
  // Inherited entries minus the replaced ones, then the caller's map, so the child sees LANG from
  // the map rather than this process's LANG.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!is_replaced(*entry)) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into the strings of entries, which stay alive through execve.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps stray pipe ends out of the exec'd program; dup2 clears the flag on descriptors
  // 0–2. On failure pid_ stays -1 and started() is false.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  // Writing to a child that has exited then fails with EPIPE instead of killing this whole
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    // Reached only when execve failed; _exit skips the parent's copied cleanup.
    _exit(127);
  }
  // The parent drops the child's ends so that reads of output and error see end of file once the
  // child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
}

// A child not yet reaped by wait_exit is killed and reaped, leaving no zombie.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {input_, output_, error_}) {
    if (fd >= 0) close(fd);
  }
}

bool ChildProcess::write_input(const std::string& text) {
  if (input_ < 0) return false;
  // One write call; a partial write counts as failure.
  return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::optional<nlohmann::json> ChildProcess::next_event(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Complete lines already buffered are returned first, so one read holding several lines serves
    // several calls without polling.
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Parses without exceptions; invalid JSON, a non-object or a missing "type" becomes a
      // "malformed" event carrying the raw line.
      auto event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_discarded() || !event.is_object() || !event.contains("type")) {
        ++malformed_lines_;
        event = nlohmann::json{{"type", "malformed"}, {"line", line}};
      }
      events_.push_back(event);
      return event;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline spans every read of this call; a trailing line without a newline is never
    // returned.
    if (left.count() <= 0 || output_ < 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    // A poll timeout or interruption loops back to the deadline check.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) {
      close(output_);
      output_ = -1;
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Polls every 10 ms with WNOHANG; past the deadline the child is killed and reaped, and none is
// returned.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    rusage usage{};
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      peak_memory_kib_ = usage.ru_maxrss;  // kilobytes on Linux
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return std::nullopt;
    }
    usleep(10000);
  }
  pid_ = -1;
  // A child ended by a signal yields none.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Reads until end of file, which blocks until the child has closed its standard error, so it
// belongs after the exit.
std::string ChildProcess::error_output() {
  std::string text;
  if (error_ < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(error_, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace vesk_dictation::harness
