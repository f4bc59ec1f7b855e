/*
 * Implements secure_wipe with libsodium's sodium_memzero, skipping null pointers and zero sizes.
 */
#include "base/secret.h"

#include <sodium.h>

namespace vesk_crypto {

void secure_wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

}  // namespace vesk_crypto
