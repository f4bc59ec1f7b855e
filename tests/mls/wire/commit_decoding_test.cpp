// Decoded commits cost memory of the order of their encoding: a proposal
// reference can be two bytes on the wire and a proposal by value four, so an
// element of the proposal list must stay a few dozen bytes, with the large
// members (key package, leaf node, PSK id) boxed.
#include <gtest/gtest.h>

#include "mls/wire/messages.h"

namespace vesk_crypto::mls {
namespace {

TEST(CommitDecoding, ProposalElementsStaySmall) {
  EXPECT_LE(sizeof(ProposalOrRef), 40u);
  EXPECT_LE(sizeof(Proposal), 72u);
}

TEST(CommitDecoding, ManyShortReferencesDecode) {
  // proposals<V> of 100,000 empty references (02 00), no path.
  constexpr std::size_t kCount = 100'000;
  Bytes encoded = {0x80, 0x03, 0x0D, 0x40};  // varint 200,000
  for (std::size_t i = 0; i < kCount; ++i) {
    encoded.push_back(0x02);
    encoded.push_back(0x00);
  }
  encoded.push_back(0x00);
  auto commit = tls_decode_exact<Commit>(encoded);
  ASSERT_TRUE(commit.ok());
  EXPECT_EQ(commit->proposals.size(), kCount);
  EXPECT_TRUE(commit->proposals.back().is_reference());
}

}  // namespace
}  // namespace vesk_crypto::mls
