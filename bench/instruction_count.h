// instruction_count.h: instructions executed by a stretch of a benchmark,
// a figure that stays put on a busy machine where wall time does not.
//
// Two sources, whichever the machine gives:
//   - the CPU's counter of user-mode instructions (perf_event_open);
//   - callgrind, when the program runs under it: callgrind_child_arguments
//     re-runs the benchmark itself under valgrind with instrumentation off
//     (the set-up runs at valgrind's plain speed), and the child counts each
//     stretch by switching instrumentation on, then dumping the counts to
//     "<prefix>.<n>" and reading that file's "totals:" line back.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VESK_BENCH_HAS_CALLGRIND 1
#else
#define VESK_BENCH_HAS_CALLGRIND 0
#endif

namespace vesk_bench {

class InstructionCounter {
 public:
  // The CPU's counter; nothing when the kernel or the machine does not give it.
  static std::optional<InstructionCounter> hardware() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    const long fd = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd < 0) return std::nullopt;
    InstructionCounter counter;
    counter.fd_ = static_cast<int>(fd);
    // A counter that opens but never counts (some virtual machines) is none.
    counter.start();
    if (counter.stop() == 0) return std::nullopt;
    return counter;
  }

  // Callgrind's counts, dumped under `prefix`; nothing unless the program
  // runs under callgrind.
  static std::optional<InstructionCounter> callgrind(std::string prefix) {
#if VESK_BENCH_HAS_CALLGRIND
    if (RUNNING_ON_VALGRIND == 0) return std::nullopt;
    InstructionCounter counter;
    counter.prefix_ = std::move(prefix);
    return counter;
#else
    (void)prefix;
    return std::nullopt;
#endif
  }

  InstructionCounter(InstructionCounter&& other) noexcept
      : fd_(other.fd_), prefix_(std::move(other.prefix_)), dumps_(other.dumps_) {
    other.fd_ = -1;
  }
  InstructionCounter& operator=(InstructionCounter&&) = delete;
  InstructionCounter(const InstructionCounter&) = delete;
  ~InstructionCounter() {
    if (fd_ >= 0) ::close(fd_);
  }

  const char* source() const { return fd_ >= 0 ? "CPU counter" : "callgrind"; }

  void start() {
    if (fd_ >= 0) {
      ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
      ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
      return;
    }
#if VESK_BENCH_HAS_CALLGRIND
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
#endif
  }

  // The instructions since start().
  std::uint64_t stop() {
    if (fd_ >= 0) {
      ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
      std::uint64_t count = 0;
      if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
      return count;
    }
#if VESK_BENCH_HAS_CALLGRIND
    CALLGRIND_DUMP_STATS_AT("stretch");
    CALLGRIND_STOP_INSTRUMENTATION;
    return dumped_total(prefix_ + "." + std::to_string(++dumps_));
#else
    return 0;
#endif
  }

 private:
  InstructionCounter() = default;

  static std::uint64_t dumped_total(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("totals:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
    }
    std::fprintf(stderr, "no totals in %s\n", file.c_str());
    std::exit(1);
  }

  int fd_ = -1;
  std::string prefix_;
  unsigned dumps_ = 0;
};

// Whether valgrind can be started from here.
inline bool valgrind_available() {
#if VESK_BENCH_HAS_CALLGRIND
  return std::system("valgrind --version >/dev/null 2>&1") == 0;
#else
  return false;
#endif
}

// This program's own file.
inline std::string own_program() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return std::string(path, static_cast<std::size_t>(length));
}

// The command line that runs this program again under callgrind, counting
// into "<directory>/count.<n>", with `arguments` after the flag the child
// knows itself by: "<program> --callgrind <prefix> <arguments>".
inline std::string callgrind_command(const std::string& directory, const std::string& arguments) {
  const std::string prefix = directory + "/count";
  return "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=" + prefix + " '" + own_program() +
         "' --callgrind " + prefix + " " + arguments + " 2>/dev/null";
}

}  // namespace vesk_bench
