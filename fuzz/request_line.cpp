// fuzz_request_line: one request line through the whole request step of
// vesk-desktop-crypto (parse, envelope, dispatch, every method and messaging
// operation, reply line), exactly as the request loop serves a line of
// standard input.
//
// Every input meets the same state, the template: the device every seed
// speaks for and a peer of another user, each with its vault and database and
// the company key trusted, one conversation of the two, one front-end record.
// Its files are kept in
// fuzz/fixtures/request_line/ (VESK_FUZZ_WRITE_TEMPLATE=1 makes them anew)
// so that the seeds, written by fuzz/request_line_seeds.py with the device's
// real keys and deliveries, reach the operations' deepest steps; they are
// written over the request root before each input. The fixed ids, storage
// key and company key below are the seeds' too.
//
// Checked for every input: one reply line is produced, it is one compact JSON
// object holding either "result" or one of the three error messages; a result
// is only given to a request whose envelope names a readable "id", a vault
// description carries that id as its "key_id", and a "messagingCommand"
// result is a string holding JSON text; nothing appears beside the request
// root in its private parent directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "bin/desktop/request/field_readers.h"
#include "bin/desktop/request/reply.h"
#include "bin/desktop/loop/request_loop.h"
#include "fuzz_support.h"
#include "json/value.h"
#include "request_template.h"

namespace {

using namespace vesk_fuzz::request_template;
using vesk_crypto::ByteView;
using vesk_crypto::CryptoError;
using vesk_crypto::Result;
using vesk_crypto::SecretBytes;
using vesk_crypto::json::JsonValue;
using vesk_crypto::json::ParsedJson;

struct TemplateFile {
  std::string name;
  std::string bytes;
  mode_t mode;
};

struct Sandbox {
  std::filesystem::path parent;     // private directory holding only the root
  std::filesystem::path root;       // the root every input is served on
  std::vector<TemplateFile> files;  // the template: written into the root before each input
};

Sandbox* g_sandbox = nullptr;

std::set<std::string> entry_names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Writes one file of the template; interrupted calls (libFuzzer's timer
// signal) are retried.
void write_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  FUZZ_CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    FUZZ_CHECK(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
  FUZZ_CHECK(::close(fd) == 0 || errno == EINTR);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  FUZZ_CHECK(in.good());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the template back: whatever the last input made or changed goes.
void restore_root(const Sandbox& sandbox) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.root)) {
    std::filesystem::remove_all(entry.path(), error);
    FUZZ_CHECK(!error);
  }
  for (const TemplateFile& file : sandbox.files) write_file(sandbox.root / file.name, file.bytes, file.mode);
}

// The template's files: each device's vault and database.
std::vector<std::string> template_file_names() {
  std::vector<std::string> names;
  for (const DeviceIds& device : {kSelf, kPeer}) {
    const std::string stem =
        std::string(kInstallation) + "." + std::string(device.account) + "." + std::string(device.id);
    names.push_back(stem + ".sealed");
    names.push_back(stem + ".sqlite");
  }
  return names;
}

const std::filesystem::path& fixture_directory() {
  static const std::filesystem::path directory = std::filesystem::path(VESK_FUZZ_FIXTURES_DIR) / "request_line";
  return directory;
}

Sandbox* make_sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-fuzz-request-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  auto* sandbox = new Sandbox{pattern, std::filesystem::path(pattern) / "root", {}};
  FUZZ_CHECK(std::filesystem::create_directory(sandbox->root));
  return sandbox;
}

// VESK_FUZZ_WRITE_TEMPLATE=1: builds the template, writes its files and
// device.json (what request_line_seeds.py reads) to fuzz/fixtures/request_line/
// and ends the process. Run it again only to replace the template; the seeds
// must then be written again too.
[[noreturn]] void write_template_fixtures(const Sandbox& sandbox) {
  const JsonValue facts = build_template(sandbox.root);
  std::filesystem::create_directories(fixture_directory());
  for (const std::string& name : template_file_names()) {
    std::filesystem::copy_file(sandbox.root / name, fixture_directory() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream(fixture_directory() / "device.json", std::ios::binary | std::ios::trunc) << compact(facts) << "\n";
  std::fprintf(stderr, "fuzz_request_line: template written to %s\n", fixture_directory().c_str());
  std::error_code ignored;
  std::filesystem::remove_all(sandbox.parent, ignored);
  std::exit(0);
}

// The template's files as kept in the repository, so that the seeds' keys and
// deliveries match the state every input meets.
void load_template_fixtures(Sandbox& sandbox) {
  for (const std::string& name : template_file_names()) {
    const std::filesystem::path path = fixture_directory() / name;
    if (!std::filesystem::is_regular_file(path)) {
      std::fprintf(stderr, "fuzz_request_line: missing %s (make it with VESK_FUZZ_WRITE_TEMPLATE=1)\n", path.c_str());
      std::exit(1);
    }
    // Written as the host writes a device's files: readable by the owner only.
    sandbox.files.push_back(TemplateFile{path.filename().string(), read_file(path), 0600});
  }
  // A template the code no longer opens would leave every seed shallow.
  restore_root(sandbox);
  JsonValue status = operation("status");
  status.set("conversation", text(kConversation));
  const ParsedJson value = messaging_or_stop(sandbox.root, std::move(status), "status of the template");
  FUZZ_CHECK(value.view().member("epoch").unsigned_integer() == 2u);
}

void remove_sandbox() {
  if (g_sandbox == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_sandbox->parent, ignored);
  delete g_sandbox;
  g_sandbox = nullptr;
}

bool is_error_message(vesk_crypto::json::JsonView message) {
  if (!message.is_string()) return false;
  for (const CryptoError error : {CryptoError::Invalid, CryptoError::Unverified, CryptoError::Unavailable}) {
    if (message.string() == vesk_crypto::host::error_message(error)) return true;
  }
  return false;
}

// The request's "id" when the line is one JSON object whose "id" is a string.
std::optional<std::string_view> readable_id(const Result<ParsedJson>& request) {
  if (!request.ok()) return std::nullopt;
  return request->view().member("id").string();
}

void check_reply(ByteView line, ByteView reply) {
  // Exactly one line: a newline at the end and nowhere else.
  FUZZ_CHECK(!reply.empty() && reply.back() == '\n');
  for (std::size_t i = 0; i + 1 < reply.size(); ++i) FUZZ_CHECK(reply[i] != '\n');

  Result<ParsedJson> parsed = vesk_crypto::json::parse_json(reply.first(reply.size() - 1));
  FUZZ_CHECK(parsed.ok());
  FUZZ_CHECK(parsed->view().is_object() && parsed->view().member_count() == 1);
  // Written compactly: writing it again gives the same bytes.
  FUZZ_CHECK(compact(JsonValue(parsed->view())) + "\n" == std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));

  if (parsed->view().has_member("error")) {
    FUZZ_CHECK(is_error_message(parsed->view().member("error")));
    return;
  }
  FUZZ_CHECK(parsed->view().has_member("result"));
  const vesk_crypto::json::JsonView result = parsed->view().member("result");

  // A result answers only a request whose envelope was readable.
  const Result<ParsedJson> request = vesk_crypto::json::parse_json(line);
  const std::optional<std::string_view> id = readable_id(request);
  FUZZ_CHECK(id.has_value() && vesk_crypto::host::is_lowercase_uuid(*id));
  if (result.has_member("key_id")) FUZZ_CHECK(result.member("key_id").string() == *id);
  if (request->view().member("method").string() == "messagingCommand") {
    FUZZ_CHECK(result.is_string());
    FUZZ_CHECK(vesk_crypto::json::parse_json(*result.string()).ok());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  g_sandbox = make_sandbox();
  if (std::getenv("VESK_FUZZ_WRITE_TEMPLATE") != nullptr) write_template_fixtures(*g_sandbox);
  load_template_fixtures(*g_sandbox);
  std::atexit(remove_sandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The loop hands a line with its newline and never one over the limit.
  SecretBytes line(data, data + size);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  if (line.size() > vesk_crypto::host::kMaxRequestLine) return 0;

  restore_root(*g_sandbox);
  const SecretBytes reply =
      vesk_crypto::host::reply_line(vesk_crypto::host::handle_request(g_sandbox->root, vesk_crypto::view_of(line)));
  check_reply(vesk_crypto::view_of(line), vesk_crypto::view_of(reply));
  // For looking at how far the seeds get: VESK_FUZZ_SHOW_REPLIES=1 prints every reply.
  static const bool show_replies = std::getenv("VESK_FUZZ_SHOW_REPLIES") != nullptr;
  if (show_replies) {
    std::fprintf(stderr, "reply: %.*s", static_cast<int>(reply.size()), vesk_crypto::text_of(reply).data());
  }

  // Nothing written beside the root.
  FUZZ_CHECK(entry_names(g_sandbox->parent) == (std::set<std::string>{"root"}));
  return 0;
}
