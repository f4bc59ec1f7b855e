// suite_one_entries: the entries of an MLS vector file (mls-test-vectors/*.json
// in the shared folder) for cipher suite 0x0001, the one suite this layer
// implements. A file without such an entry fails the test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "mls/wire/types.h"
#include "support/vectors.h"

namespace vesk_crypto::mls::testing {

// The entries of `all` whose cipher_suite is 0x0001, in file order.
inline std::vector<const vesk_test::Json*> suite_one_entries(const vesk_test::Json& all) {
  std::vector<const vesk_test::Json*> entries;
  for (const auto& entry : all) {
    if (entry.at("cipher_suite").get<int>() == kCipherSuite) entries.push_back(&entry);
  }
  EXPECT_FALSE(entries.empty());
  return entries;
}

}  // namespace vesk_crypto::mls::testing
