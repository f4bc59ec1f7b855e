// fuzz_recovery_decrypt: RecoveryKey::decrypt on any envelope text, for a fixed
// recovery key, context and sender (the owner of the fixed group). An envelope
// that opens gives a record of that context and sender.
#include <cstddef>
#include <cstdint>

#include "fixed_group.h"

using namespace vesk_crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const recovery::RecoveryKey key = vesk_fuzz::fixed_recovery_key();
  static const IdentityPin sender = vesk_fuzz::pins_fixture()[0];
  static const Context context = vesk_fuzz::fixed_context();
  auto record = key.decrypt(ByteView(data, size), context, sender);
  if (record.ok()) FUZZ_CHECK(record->context == context && record->sender == sender);
  return 0;
}
