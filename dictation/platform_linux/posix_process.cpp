// The process's streams and its exit on Linux.
#include "platform_linux/posix_process.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "core/input_line.h"

namespace vesk_dictation::linux_layer {

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

void FdStandardOutput::write_line(std::string_view line_with_end) {
  const char* data = line_with_end.data();
  std::size_t left = line_with_end.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// _exit, not exit: every event has gone out through write(2) already, so
// nothing is left in a buffer, and exit would run static destructors while
// detached threads (decoders, the standard input reader) may still run.
void ExitProcess::exit_now() { ::_exit(0); }

namespace {

int read_standard_input_byte(char& byte) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? 1 : (got == 0 ? 0 : -1);
  }
}

}  // namespace

void FdStandardInput::read_line_in_background(std::function<void(platform::InputLine line)> done) {
  std::thread([done = std::move(done)] { done(read_first_line(read_standard_input_byte)); }).detach();
}

}  // namespace vesk_dictation::linux_layer
