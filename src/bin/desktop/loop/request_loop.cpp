#include "bin/desktop/loop/request_loop.h"

#include <unistd.h>

#include "bin/desktop/loop/dispatch.h"
#include "bin/desktop/request/fd_io.h"
#include "bin/desktop/loop/line_reader.h"
#include "bin/desktop/loop/memory_reuse.h"
#include "bin/desktop/loop/process_guard.h"
#include "bin/desktop/loop/refusal_report.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/loop/request_envelope.h"
#include "json/parsed.h"

namespace vesk_crypto::host {

Result<ReplyValue> handle_request(const std::filesystem::path& root, SecretBytes&& line) {
  // The whole line, newline included, is one JSON value.
  Result<json::ParsedJson> request = json::parse_json(std::move(line));
  if (!request.ok()) return CryptoError::Invalid;
  Result<RequestContext> context = check_envelope(root, *request);
  if (!context.ok()) return CryptoError::Invalid;
  // The context (and its key) is released before the parsed request.
  return dispatch_method(*context, *request);
}

Result<ReplyValue> handle_request(const std::filesystem::path& root, ByteView line) {
  return handle_request(root, secret_copy(line));
}

void serve_requests_on(const std::filesystem::path& root, int input_fd, int output_fd) {
  LineReader reader(input_fd);
  RefusalReport refusals;
  for (;;) {
    SecretBytes line;  // wiped over its capacity on every way out
    if (reader.read_line(line, kMaxRequestLine) != LineStatus::Line) return;
    refusals.begin_request();
    const Result<ReplyValue> outcome = handle_request(root, std::move(line));
    refusals.end_request(outcome);
    const SecretBytes reply = reply_line(outcome);
    // Written straight to the descriptor: nothing stays buffered.
    if (!write_all(output_fd, view_of(reply))) return;
  }
}

void serve_requests(const std::filesystem::path& root) {
  guard_process();
  reuse_freed_memory();
  serve_requests_on(root, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace vesk_crypto::host
