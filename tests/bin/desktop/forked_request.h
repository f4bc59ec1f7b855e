// Requests run in a forked child of the test, through the same request step
// as the program, so that a test can interrupt, stop or fence them (a fault
// of the file layer, a resource limit, a system-call filter) without
// touching the program itself.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bin/desktop/loop/request_loop.h"
#include "host_fixtures.h"

namespace vesk_test {

// How a forked child ended.
struct ChildEnd {
  bool killed_by_sigkill = false;
  bool killed_by_file_size = false;
  int exit_code = -1;  // when it exited
};

inline ChildEnd child_end_of(int status) {
  ChildEnd end;
  end.killed_by_sigkill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  end.killed_by_file_size = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  return end;
}

// Starts `body` in a forked child that exits 0 when the body returns.
template <class Body>
pid_t start_in_child(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  return child;
}

// Waits for a child started by start_in_child to end.
inline ChildEnd wait_for_child(pid_t child) {
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "fork or waitpid failed";
    return {};
  }
  return child_end_of(status);
}

template <class Body>
ChildEnd run_in_child(Body body) {
  return wait_for_child(start_in_child(body));
}

inline nlohmann::json create_request(const DeviceIds& device) {
  return request(device, "openMessagingDevice", {{"create", true}});
}

// One request through the request step; true when it answers "ok".
inline bool request_in_this_process(const TempRoot& root, const nlohmann::json& request) {
  const std::string line = request.dump() + "\n";
  return vesk_crypto::host::handle_request(root.path(), vesk_crypto::as_bytes(line)).ok();
}

// The create request through the request step; exits 0 on "ok", 1 otherwise.
inline void create_in_this_process(const TempRoot& root, const DeviceIds& device) {
  ::_exit(request_in_this_process(root, create_request(device)) ? 0 : 1);
}

// The names in the root, sorted.
inline std::vector<std::string> names_in(const TempRoot& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vesk_test
