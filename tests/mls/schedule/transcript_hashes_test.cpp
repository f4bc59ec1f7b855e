// Transcript hashes and confirmation tag: the transcript-hashes.json vectors
// (suite 1) and the refusal of content other than a commit.
#include <gtest/gtest.h>

#include "mls/schedule/transcript_hash.h"
#include "mls/wire/framing.h"
#include "mls/suite_vectors.h"
#include "support/vectors.h"

namespace vesk_crypto::mls {
namespace {

using testing::suite_one_entries;
using vesk_test::Json;
using vesk_test::TrackedVector;

// Each suite-1 entry is decoded, its tag is checked against the confirmation key and the confirmed
// hash after, and then interim_before is carried through both hash steps. checked makes the test
// fail if the vector file gave no entries.
TEST(TranscriptHashVectors, ConfirmedInterimAndConfirmationTag) {
  const auto vectors = vesk_test::load_json("mls/transcript-hashes.json");
  std::size_t checked = 0;
  for (const Json* entry : suite_one_entries(vectors)) {
    TrackedVector v(*entry, "transcript-hashes suite 1");
    // cipher_suite is read only to mark it as used for expect_all_read; suite_one_entries has
    // already picked these entries by it.
    v.number("cipher_suite");
    const Bytes confirmation_key = v.bytes("confirmation_key");
    const Bytes encoded = v.bytes("authenticated_content");
    const Bytes interim_before = v.bytes("interim_transcript_hash_before");
    const Bytes confirmed_after = v.bytes("confirmed_transcript_hash_after");
    const Bytes interim_after = v.bytes("interim_transcript_hash_after");

    auto content = tls_decode_exact<AuthenticatedContent>(encoded);
    ASSERT_TRUE(content.ok());
    ASSERT_EQ(content->content.content_type(), ContentType::Commit);
    // Re-encoding must give back the vector's exact bytes, so decoding this commit content loses
    // nothing and reorders nothing.
    EXPECT_EQ(*tls_encode(*content), encoded);

    // The confirmation tag in the content is MAC(confirmation_key, confirmed_after).
    EXPECT_TRUE(verify_confirmation_tag(confirmation_key, confirmed_after, content->auth.confirmation_tag).ok());
    EXPECT_EQ(make_confirmation_tag(confirmation_key, confirmed_after), content->auth.confirmation_tag);

    // The order is fixed: the confirmed hash comes from the interim hash before plus the commit
    // content. The interim hash after then comes from that confirmed hash plus the commit's tag.
    auto confirmed = next_confirmed_transcript_hash(interim_before, *content);
    ASSERT_TRUE(confirmed.ok());
    EXPECT_EQ(*confirmed, confirmed_after);
    auto interim = next_interim_transcript_hash(*confirmed, content->auth.confirmation_tag);
    ASSERT_TRUE(interim.ok());
    EXPECT_EQ(*interim, interim_after);

    // A tag that differs in one bit, or is cut short, is refused.
    Bytes flipped = content->auth.confirmation_tag;
    // Flipping only the lowest bit of the last byte keeps the length. So the refusal must come
    // from the comparison itself.
    flipped.back() ^= 0x01;
    EXPECT_EQ(verify_confirmation_tag(confirmation_key, confirmed_after, flipped).error(), CryptoError::Invalid);
    // A tag one byte short must fail. A strict prefix of the true tag must not count as a match.
    const Bytes shorter(content->auth.confirmation_tag.begin(), content->auth.confirmation_tag.end() - 1);
    EXPECT_EQ(verify_confirmation_tag(confirmation_key, confirmed_after, shorter).error(), CryptoError::Invalid);
    v.expect_all_read();
    ++checked;
  }
  // This would fail if no entry had been checked.
  EXPECT_GT(checked, 0u);
}

// An empty interim hash is enough here. The refusal is expected from the content type alone, both
// when the hash input is built and when the hash is advanced.
TEST(TranscriptHash, OnlyCommitsEnterTheTranscript) {
  AuthenticatedContent proposal;
  proposal.content.body = Proposal{Remove{LeafIndex{1}}};
  EXPECT_EQ(confirmed_transcript_hash_input(proposal).error(), CryptoError::Invalid);
  EXPECT_EQ(next_confirmed_transcript_hash({}, proposal).error(), CryptoError::Invalid);

  AuthenticatedContent application;
  application.content.body = SecretBytes{1, 2, 3};
  EXPECT_EQ(next_confirmed_transcript_hash({}, application).error(), CryptoError::Invalid);
}

}  // namespace
}  // namespace vesk_crypto::mls
