// RefusalReport: where each request's refusal was made, for tests that run
// the program as a child. Compiled in only with VESK_REFUSAL_REPORT (the CMake
// option of the same name: on in Debug builds and in the test command's
// builds, off in the product); there, when the environment variable
// VESK_REFUSAL_FD names an open descriptor, one line per reply is written to
// it: "ok", or the first refusal of the request as
//   <code> <file>:<line> <function>[ (library code <n>)]
// Otherwise nothing is read or written, and standard error stays silent.
#pragma once

#include "base/result.h"
#include "bin/desktop/request/reply.h"

namespace vesk_crypto::host {

class RefusalReport {
 public:
  RefusalReport();
  // Forgets the refusals of earlier requests.
  void begin_request();
  // Writes the line of one reply.
  void end_request(const Result<ReplyValue>& outcome);

 private:
  int fd_ = -1;
};

}  // namespace vesk_crypto::host
