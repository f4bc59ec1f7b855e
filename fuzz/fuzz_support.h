// What the fuzz targets share: the entry points libFuzzer calls, a check that
// stops the run on a broken invariant (libFuzzer then keeps the input as a
// crash) and the reading of fixture files from fuzz/fixtures/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"

#ifndef VESK_FUZZ_FIXTURES_DIR
#error "VESK_FUZZ_FIXTURES_DIR names fuzz/fixtures (set in fuzz/CMakeLists.txt)"
#endif

// One input; every target defines it. The optional one-time set-up before
// the first input (request_line defines it).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

#define FUZZ_CHECK(condition)                                                                     \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                               \
    }                                                                                             \
  } while (0)

namespace vesk_fuzz {

inline vesk_crypto::Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(VESK_FUZZ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "missing fuzz fixture %s (make it with fuzz_make_seeds)\n", name.c_str());
    std::exit(1);
  }
  return vesk_crypto::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vesk_fuzz
