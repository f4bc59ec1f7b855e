// fuzz_recovery_action: check_action on any payload; a payload it accepts is
// also read by read_checked_action.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "recovery/recovery_action.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vesk_crypto::ByteView payload(data, size);
  const vesk_crypto::Status checked = vesk_crypto::recovery::check_action(payload);
  FUZZ_CHECK(checked.ok() == vesk_crypto::recovery::read_checked_action(payload).ok());
  return 0;
}
