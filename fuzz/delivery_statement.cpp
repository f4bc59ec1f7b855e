// fuzz_delivery_statement: check_statement on any payload, against a fixed
// identity label; a statement it accepts belongs to that label's device.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "delivery/delivery_statement.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kLabel = "vesk/mls/v1/i/a/d";
  auto statement = vesk_crypto::delivery::check_statement(vesk_crypto::ByteView(data, size),
                                                          vesk_crypto::as_bytes(kLabel));
  if (statement.ok()) FUZZ_CHECK(statement->device == "d" && statement->installation == "i");
  return 0;
}
