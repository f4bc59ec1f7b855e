// member_file.cpp: reading and writing the interop driver's member file.
#include "member_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "base/secret.h"
#include "codec/tls_codec.h"

namespace vesk_interop {

namespace {

using vesk_crypto::ByteView;
using vesk_crypto::CryptoError;
using vesk_crypto::SecretBytes;
using vesk_crypto::codec::SecretTlsWriter;
using vesk_crypto::codec::TlsReader;

// The first field of every file; load_member refuses with Invalid any file whose first opaque
// differs from it byte for byte.
constexpr std::string_view kMagic = "vesk-interop-member/1";

// Reads the whole file; nullopt when it cannot be opened or read.
std::optional<SecretBytes> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  SecretBytes content;
  std::uint8_t chunk[65536];
  // Reads until read returns 0 at end of file; any read error returns nullopt.
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.insert(content.end(), chunk, chunk + got);
  }
  // The buffer held file bytes, which include private keys, so it is wiped before the function
  // returns.
  vesk_crypto::secure_wipe(chunk, sizeof chunk);
  ::close(fd);
  return content;
}

// Writes `content` to `path` through a temporary file (mode 0600) and a rename.
bool replace_file(const std::string& path, ByteView content) {
  const std::string temporary = path + ".tmp";
  // O_TRUNC clears a temporary left by an earlier failed run; mode 0600 applies when the open
  // creates the file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t put = ::write(fd, content.data() + written, content.size() - written);
    if (put <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  // fsync before rename puts the new content on disk before the name moves to it, and rename swaps
  // the file in one step.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

Status load_member(const std::string& path, Member& member) {
  auto content = read_file(path);
  if (!content.has_value()) return CryptoError::Unavailable;
  TlsReader reader(vesk_crypto::view_of(*content));
  ByteView magic;
  bool has_group = false;
  if (!reader.read_opaque(magic) || !vesk_crypto::equal_bytes(magic, vesk_crypto::as_bytes(kMagic)) ||
      !reader.read_opaque(member.identity) || !reader.read_opaque(member.signature_public_key) ||
      !reader.read_presence(has_group)) {
    return CryptoError::Invalid;
  }
  // Cleared first so that a file without a group id does not keep one from an earlier load.
  member.group_id.reset();
  if (has_group) {
    Bytes group_id;
    if (!reader.read_opaque(group_id)) return CryptoError::Invalid;
    member.group_id = std::move(group_id);
  }
  // read_vector points this reader at the entries' body; each entry is a key opaque followed by a
  // value opaque.
  TlsReader entries(ByteView{});
  if (!reader.read_vector(entries)) return CryptoError::Invalid;
  vesk_crypto::mls::StorageEntries loaded;
  while (!entries.at_end()) {
    vesk_crypto::mls::StorageEntry entry;
    if (!entries.read_opaque(entry.key) || !entries.read_opaque(entry.value)) return CryptoError::Invalid;
    loaded.push_back(std::move(entry));
  }
  // The store is replaced only after the whole file has decoded, so an Invalid file leaves the
  // earlier entries in place, though identity and key fields may already be overwritten.
  if (!reader.finish().ok()) return CryptoError::Invalid;
  member.store.replace_all(std::move(loaded));
  return vesk_crypto::ok_status();
}

Status save_member(const std::string& path, const Member& member) {
  SecretTlsWriter writer;
  writer.write_opaque(vesk_crypto::as_bytes(kMagic));
  writer.write_opaque(member.identity);
  writer.write_opaque(member.signature_public_key);
  writer.write_presence(member.group_id.has_value());
  if (member.group_id.has_value()) writer.write_opaque(*member.group_id);
  // Fields go out in the same order load_member reads them; the store's entries are copied once up
  // front.
  const vesk_crypto::mls::StorageEntries entries = member.store.copy_all();
  writer.write_vector([&](SecretTlsWriter& body) {
    for (const auto& entry : entries) {
      body.write_opaque(vesk_crypto::view_of(entry.key));
      body.write_opaque(vesk_crypto::view_of(entry.value));
    }
  });
  auto encoded = std::move(writer).finish();
  if (!encoded.ok()) return encoded.error();
  // A failed write maps to Unavailable and leaves the previous file in place.
  if (!replace_file(path, vesk_crypto::view_of(*encoded))) return CryptoError::Unavailable;
  return vesk_crypto::ok_status();
}

}  // namespace vesk_interop
