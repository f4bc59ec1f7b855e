/*
 * Starts a program with fork and execve, with three pipes on its standard input, output and error,
 * and keeps the parent's ends in input_, output_ and errors_. read_output_line collects bytes in
 * pending_output_ and hands them out line by line. finish first moves any unreturned bytes into
 * the outcome, so nothing already read is lost, then drains both output pipes under one deadline.
 * It kills the child if either pipe is still open at the deadline, then reaps it. run_child runs
 * the writer on its own thread while finish reads.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// The parent's environment, copied entry by entry when the child's envp is built.
extern char** environ;
#include <thread>

namespace vesk_test {

namespace {

using Clock = std::chrono::steady_clock;

// Closes only an open descriptor and then stores -1. This is why close_input, close_output, finish
// and the destructor may all close the same descriptor without harm.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is available from `fd` into `out`; false at end of file.
bool read_available(int fd, std::string& out) {
  // Does one successful read of up to 64 KiB and returns. Callers poll again before reading more,
  // so a read never blocks on an empty pipe.
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    // A return of 0 is end of file. Any error other than EINTR also returns false, and callers
    // respond to that by closing the descriptor.
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return false;
  }
}

// Clamps to 0 once the deadline has passed. Poll then checks without waiting, because a negative
// timeout would make poll wait forever.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildSetup& setup) {
  // A child that stops reading must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the executed program. The child keeps only the
  // copies dup2 places on descriptors 0, 1 and 2, plus inherited_fds. Any pipe failure aborts the
  // whole test process.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    std::abort();
  }
  // argv[0] is the program path itself, followed by the caller's arguments.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers point into argv_text's strings, which are not changed again before execve, so
  // they stay valid.
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  // This process's environment and the added entries, built before the fork.
  std::vector<std::string> environment_text;
  // The added entries come after every inherited one, in the order given.
  for (char** entry = environ; *entry != nullptr; ++entry) environment_text.emplace_back(*entry);
  environment_text.insert(environment_text.end(), setup.environment.begin(), setup.environment.end());
  std::vector<char*> envp;
  for (auto& text : environment_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  // pid_ is 0 only in the child, which never returns from this block.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    // Flags 0 clears FD_CLOEXEC, so these descriptors survive execve under their current numbers.
    for (const int fd : setup.inherited_fds) ::fcntl(fd, F_SETFD, 0);
    ::signal(SIGPIPE, SIG_DFL);  // the program must arrange its own handling
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  input_ = in_pipe[1];
  output_ = out_pipe[0];
  errors_ = err_pipe[0];
}

// Pipes are closed before the kill. After finish, pid_ is -1, so a finished child is neither
// signalled nor waited for a second time.
ChildProcess::~ChildProcess() {
  close_fd(input_);
  close_fd(output_);
  close_fd(errors_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Loops over partial writes. With SIGPIPE ignored, a write to a reader that has gone fails with
// EPIPE and returns false.
bool ChildProcess::write_input(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void ChildProcess::close_input() { close_fd(input_); }

void ChildProcess::close_output() { close_fd(output_); }

// One deadline covers the whole call. For example, with a 500 ms timeout and a first poll that
// returns after 300 ms, the next poll waits at most 200 ms.
std::optional<std::string> ChildProcess::read_output_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t newline = pending_output_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_output_.substr(0, newline + 1);
      pending_output_.erase(0, newline + 1);
      return line;
    }
    // Nothing is left to read after close_output, or after finish has taken the descriptor.
    if (output_ < 0) return std::nullopt;
    pollfd watched{output_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, remaining_ms(deadline));
    // A poll error also ends the wait. Bytes of an unfinished line stay in pending_output_ for a
    // later call or for finish.
    if (ready <= 0) return std::nullopt;  // timeout
    if (!read_available(output_, pending_output_)) return std::nullopt;
  }
}

ChildOutcome ChildProcess::finish(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  ChildOutcome outcome;
  outcome.output = std::move(pending_output_);
  while (output_ >= 0 || errors_ >= 0) {
    // Poll ignores an entry whose descriptor is -1, so a pipe already at end of file does not wake
    // it.
    pollfd watched[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    const int ready = ::poll(watched, 2, remaining_ms(deadline));
    if (ready <= 0) break;  // deadline: the child is killed below
    // POLLHUP and POLLERR are accepted as well as POLLIN, so a closed pipe is read, gives end of
    // file and is closed.
    if (output_ >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        !read_available(output_, outcome.output)) {
      close_fd(output_);
    }
    if (errors_ >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        !read_available(errors_, errors_text_)) {
      close_fd(errors_);
    }
  }
  // The child counts as in time only if both pipes reached end of file before the deadline. In
  // that case it is waited for without a kill.
  const bool in_time = output_ < 0 && errors_ < 0;
  if (!in_time) ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Cleared so that the destructor does not kill or reap this child again.
  pid_ = -1;
  outcome.errors = std::move(errors_text_);
  // A child killed at the deadline reports exited false even if it had already exited by itself.
  // exit_status still reflects any normal exit.
  outcome.exited = in_time && WIFEXITED(status);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& input, bool close_output_first, const ChildSetup& setup) {
  ChildProcess child(program, arguments, setup);
  // With our end closed, the child's first write to standard output fails, because the child
  // restored the default SIGPIPE.
  if (close_output_first) child.close_output();
  // Writing on another thread while finish drains output and errors means that a child blocked on
  // a full output pipe cannot stall the input writes, and the reverse.
  std::thread writer([&] {
    child.write_input(input);  // fails quietly once the child stops reading
    child.close_input();
  });
  // Uses finish's default 60-second deadline.
  ChildOutcome outcome = child.finish();
  // Joined only after finish has reaped the child. By then the child's input is closed, so any
  // write still pending fails and the thread ends.
  writer.join();
  return outcome;
}

}  // namespace vesk_test
