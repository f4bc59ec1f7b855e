// System-call filters for forked request children: the kernel refuses what
// some systems lack, or ends the child at a chosen call, so that a test can
// reach the states a program on such a system, or one killed at that
// point, leaves behind. Each filter stays for the rest of the child's life;
// a child that cannot install one exits with status 90.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vesk_test {

namespace filter_detail {

template <std::size_t N>
void install(sock_filter (&program)[N]) {
  sock_fprog filter{static_cast<unsigned short>(N), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    ::_exit(90);
  }
}

}  // namespace filter_detail

// The kernel refuses unnamed files (O_TMPFILE), as macOS, vfat and some FUSE
// file systems do.
inline void refuse_unnamed_files() {
  constexpr std::uint32_t kUnnamedFlag = 020000000;  // __O_TMPFILE
  const auto flags_low = [](int argument) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t));
  };
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_low(2)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedFlag, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  filter_detail::install(program);
}

// The child is killed (SIGSYS) at its first removal of a name, as a kill
// between linking a file and removing its temporary name leaves it.
inline void kill_at_first_name_removal() {
#if defined(SYS_unlink)
  constexpr std::uint32_t kUnlink = SYS_unlink;
#else
  constexpr std::uint32_t kUnlink = SYS_unlinkat;
#endif
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlinkat, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kUnlink, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  filter_detail::install(program);
}

}  // namespace vesk_test
