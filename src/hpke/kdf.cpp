#include "hpke/kdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>

#include "base/internal_failure.h"

namespace vesk_crypto::hpke {

namespace {

struct MacCtxDeleter {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;

// The HMAC implementation, fetched once for the life of the process.
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (algorithm == nullptr) internal_failure("HMAC fetch");
  return algorithm;
}

// An HMAC-SHA256 computation fed in pieces, so that Expand's blocks and the
// labelled inputs need no concatenated copy.
class Hmac {
 public:
  explicit Hmac(ByteView key) : ctx_(EVP_MAC_CTX_new(hmac_algorithm())) {
    static const std::uint8_t kNoKey = 0;
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                           OSSL_PARAM_construct_end()};
    // OpenSSL wants a non-null key pointer even for an empty key.
    const std::uint8_t* key_data = key.empty() ? &kNoKey : key.data();
    if (!ctx_ || EVP_MAC_init(ctx_.get(), key_data, key.size(), params) != 1) internal_failure("HMAC init");
  }

  void update(ByteView data) {
    if (data.empty()) return;
    if (EVP_MAC_update(ctx_.get(), data.data(), data.size()) != 1) internal_failure("HMAC update");
  }

  SecretBytes finish() {
    SecretBytes out(kHashSize);
    std::size_t written = 0;
    if (EVP_MAC_final(ctx_.get(), out.data(), &written, out.size()) != 1 || written != kHashSize) {
      internal_failure("HMAC final");
    }
    return out;
  }

 private:
  MacCtx ctx_;
};

constexpr std::string_view kHpkeVersion = "HPKE-v1";

}  // namespace

SecretBytes hmac_sha256(ByteView key, ByteView data) {
  Hmac mac(key);
  mac.update(data);
  return mac.finish();
}

SecretBytes hkdf_extract(ByteView salt, ByteView ikm) { return hmac_sha256(salt, ikm); }

Result<SecretBytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length) {
  if (length > kMaxExpandLength) return CryptoError::Invalid;
  // T(0) = empty; T(i) = HMAC-Hash(PRK, T(i-1) | info | i); OKM = first L octets of T(1) | T(2) | ...
  SecretBytes okm;
  okm.reserve(length + kHashSize);
  SecretBytes previous;
  for (std::uint8_t counter = 1; okm.size() < length; ++counter) {
    Hmac mac(prk);
    mac.update(view_of(previous));
    mac.update(info);
    mac.update(ByteView(&counter, 1));
    previous = mac.finish();
    append(okm, view_of(previous));
  }
  okm.resize(length);
  return okm;
}

SecretBytes labeled_extract(ByteView suite_id, ByteView salt, std::string_view label, ByteView ikm) {
  // labeled_ikm = concat("HPKE-v1", suite_id, label, ikm); fed in pieces.
  Hmac mac(salt);
  mac.update(as_bytes(kHpkeVersion));
  mac.update(suite_id);
  mac.update(as_bytes(label));
  mac.update(ikm);
  return mac.finish();
}

Result<SecretBytes> labeled_expand(ByteView suite_id, ByteView prk, std::string_view label, ByteView info,
                                   std::size_t length) {
  if (length > 0xFFFF) return CryptoError::Invalid;
  // labeled_info = concat(I2OSP(L, 2), "HPKE-v1", suite_id, label, info)
  Bytes labeled_info;
  labeled_info.reserve(2 + kHpkeVersion.size() + suite_id.size() + label.size() + info.size());
  labeled_info.push_back(static_cast<std::uint8_t>(length >> 8));
  labeled_info.push_back(static_cast<std::uint8_t>(length));
  append(labeled_info, as_bytes(kHpkeVersion));
  append(labeled_info, suite_id);
  append(labeled_info, as_bytes(label));
  append(labeled_info, info);
  return hkdf_expand(prk, labeled_info, length);
}

}  // namespace vesk_crypto::hpke
