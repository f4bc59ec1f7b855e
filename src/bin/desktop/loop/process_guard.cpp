/*
 * Applies two process-wide protections, in order: it ignores the signals raised by failed writes,
 * then turns off core dumps. The result of each OS call is discarded.
 */
#include "bin/desktop/loop/process_guard.h"

#include <sys/resource.h>

#include <csignal>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vesk_crypto::host {

namespace {

void ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void disable_core_dumps() {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace

void guard_process() {
  ignore_write_signals();
  disable_core_dumps();
}

}  // namespace vesk_crypto::host
