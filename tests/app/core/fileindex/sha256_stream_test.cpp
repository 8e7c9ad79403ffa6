#include "app/core/fileindex/sha256_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ql {
namespace {

struct Vector {
  std::string input;
  std::string digest;
};

// The standard's test messages: one block, two blocks, many blocks.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Stream, GivesTheStandardDigestsHoweverTheBytesArePieced) {
  for (const Vector& v : kVectors) {
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(1000),
                                    std::max<std::size_t>(v.input.size(), 1)}) {
      Sha256Stream sha;
      for (std::size_t at = 0; at < v.input.size(); at += piece) {
        ASSERT_TRUE(sha.add(v.input.data() + at, std::min(piece, v.input.size() - at)));
      }
      EXPECT_EQ(sha.hex(), v.digest) << v.input.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sha256Stream, IsFinishedAfterItsDigest) {
  Sha256Stream sha;
  ASSERT_TRUE(sha.add("abc", 3));
  EXPECT_EQ(sha.hex(), kVectors[1].digest);
  // A second answer would be the digest of nothing meaningful.
  EXPECT_FALSE(sha.add("abc", 3));
  EXPECT_EQ(sha.hex(), std::nullopt);
}

}  // namespace
}  // namespace ql
