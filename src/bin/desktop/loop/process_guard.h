// guard_process: the process settings the host makes before it serves its
// first request, one OS call each.
//   - SIGPIPE and SIGXFSZ are ignored: a closed standard output, or a file
//     that may not grow past the process's file-size limit, makes the write
//     fail like any other, instead of ending the process without a reply.
//   - No core dump is ever written (RLIMIT_CORE 0; on Linux the process is
//     also not dumpable, which keeps other processes of the same user from
//     reading its memory): request lines carry storage keys.
#pragma once

namespace vesk_crypto::host {

void guard_process();

}  // namespace vesk_crypto::host
