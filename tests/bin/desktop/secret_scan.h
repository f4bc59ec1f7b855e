// Secret scan: looks through every file under a directory for secrets left in
// clear, in each encoding in which the system writes bytes:
//   raw bytes; lowercase hexadecimal; padded standard base64; a compact JSON
//   array of decimal byte values; and base64 nested in base64 (a base64 field
//   inside a JSON text that is itself carried as base64).
// A secret embedded in a longer byte string encodes to different base64
// characters depending on its offset modulo 3, so each base64 form is looked
// for at all three offsets, as the run of characters that depends on the
// secret's bytes alone.
//
//   std::vector<Secret> secrets = {{"storage key of a", key_bytes}, ...};
//   std::vector<SecretFinding> found = scan_files(files_under(root), secrets);
//   EXPECT_TRUE(found.empty()) << describe(found);
//
// Secrets shorter than kMinSecretSize bytes are refused (their encodings would
// match by chance); such a secret is reported as a finding of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/digest.h"
#include "host_fixtures.h"

namespace vesk_test {

inline constexpr std::size_t kMinSecretSize = 16;

struct Secret {
  std::string name;
  vesk_crypto::Bytes bytes;
};

// One encoding of a secret: what to look for and what to call it.
struct SecretForm {
  std::string encoding;
  std::string needle;
};

struct SecretFinding {
  std::string secret;
  std::string encoding;
  std::string file;
  std::size_t offset = 0;
};

// The base64 characters that depend only on `bytes` when they follow `shift`
// other bytes (0, 1 or 2) in the encoded string: a character covers 6 bits,
// and only those lying wholly inside the secret's bits are kept.
inline std::string base64_core(vesk_crypto::ByteView bytes, std::size_t shift) {
  vesk_crypto::Bytes shifted(shift, 0);
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  const std::string encoded = vesk_crypto::base64_encode(shifted);
  const std::size_t first = (8 * shift + 5) / 6;
  const std::size_t end = (8 * shift + 8 * bytes.size()) / 6;
  return end > first ? encoded.substr(first, end - first) : std::string();
}

inline std::string decimal_byte_list(vesk_crypto::ByteView bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ',';
    text += std::to_string(bytes[i]);
  }
  return text;
}

inline std::vector<SecretForm> forms_of(vesk_crypto::ByteView bytes) {
  std::vector<SecretForm> forms;
  forms.push_back({"raw bytes", std::string(bytes.begin(), bytes.end())});
  forms.push_back({"lowercase hex", vesk_crypto::to_lower_hex(bytes)});
  forms.push_back({"JSON byte array", decimal_byte_list(bytes)});
  const std::string base64 = vesk_crypto::base64_encode(bytes);
  for (std::size_t shift = 0; shift < 3; ++shift) {
    const std::string suffix = " (offset " + std::to_string(shift) + ")";
    forms.push_back({"base64" + suffix, base64_core(bytes, shift)});
    forms.push_back({"base64 in base64" + suffix, base64_core(vesk_crypto::as_bytes(base64), shift)});
  }
  return forms;
}

// Every regular file under `root`, subdirectories included.
inline std::vector<std::filesystem::path> files_under(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// Every place where a form of a secret occurs in `contents` (named `file`).
inline std::vector<SecretFinding> scan_bytes(std::string_view contents, const std::string& file,
                                             const std::vector<Secret>& secrets) {
  std::vector<SecretFinding> found;
  for (const Secret& secret : secrets) {
    if (secret.bytes.size() < kMinSecretSize) {
      found.push_back({secret.name, "too short to look for", file, 0});
      continue;
    }
    for (const SecretForm& form : forms_of(secret.bytes)) {
      for (std::size_t at = contents.find(form.needle); at != std::string_view::npos;
           at = contents.find(form.needle, at + 1)) {
        found.push_back({secret.name, form.encoding, file, at});
      }
    }
  }
  return found;
}

inline std::vector<SecretFinding> scan_files(const std::vector<std::filesystem::path>& files,
                                             const std::vector<Secret>& secrets) {
  std::vector<SecretFinding> found;
  for (const std::filesystem::path& file : files) {
    for (SecretFinding& finding : scan_bytes(file_bytes(file), file.string(), secrets)) {
      found.push_back(std::move(finding));
    }
  }
  return found;
}

inline std::string describe(const std::vector<SecretFinding>& found) {
  std::string text;
  for (const SecretFinding& finding : found) {
    text += finding.secret + " as " + finding.encoding + " in " + finding.file + " at byte " +
            std::to_string(finding.offset) + "\n";
  }
  return text;
}

}  // namespace vesk_test
