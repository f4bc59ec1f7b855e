// serve_requests: the request loop of vesk-desktop-crypto. One JSON request
// per line of standard input, one reply line per request on standard output,
// strictly one after the other:
//   - a line is at most kMaxRequestLine bytes, its newline included;
//   - the whole line is parsed by the host JSON rules (an empty line fails),
//     the envelope is checked, the RequestContext built and dispatch_method
//     called; any failure of the request becomes an error reply and the loop
//     goes on;
//   - each reply is written and flushed before the next line is read.
// The loop ends without a reply at the end of input, on a failed read, on a
// last line without its newline, on a line over the limit (its rest is never
// read) and when a reply cannot be written (a closed pipe included). Nothing
// is written to standard error. The line buffer and the reply text are wiped
// when released.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/bytes.h"
#include "base/result.h"
#include "bin/desktop/request/reply.h"

namespace vesk_crypto::host {

inline constexpr std::size_t kMaxRequestLine = 17'825'792;  // 17 MiB

// Serves standard input and output until an end condition, after
// guard_process (process_guard.h) and reuse_freed_memory (memory_reuse.h).
// The root directory is used as given.
void serve_requests(const std::filesystem::path& root);

// The same loop over the given file descriptors.
void serve_requests_on(const std::filesystem::path& root, int input_fd, int output_fd);

// The outcome of one request line: parse, envelope checks, dispatch. The
// parsed request takes the line over (its long strings are read where they
// lie) and wipes it when released; the second form works on a copy.
Result<ReplyValue> handle_request(const std::filesystem::path& root, SecretBytes&& line);
Result<ReplyValue> handle_request(const std::filesystem::path& root, ByteView line);

}  // namespace vesk_crypto::host
