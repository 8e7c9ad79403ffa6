/*
 * Checks the shape, distinctness and repeatability of generated UUID texts, using isUuidV4 as the
 * judge of shape and testing that function by itself at the end.
 */
#include "app/core/util/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace ql {
namespace {

TEST(Uuid, GeneratorsGiveDistinctVersion4Texts) {
  SystemUuidGenerator system;
  SeededUuidGenerator seeded(42);
  for (UuidGenerator* g : {static_cast<UuidGenerator*>(&system), static_cast<UuidGenerator*>(&seeded)}) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
      std::string u = g->newV4();
      EXPECT_TRUE(isUuidV4(u)) << u;
      // isUuidV4 also accepts upper case, so lower-case output needs its own check against a
      // lowered copy.
      EXPECT_EQ(u, [&] {
        std::string l = u;
        for (auto& c : l) c = static_cast<char>(std::tolower(c));
        return l;
      }());
      seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
  }
}

TEST(Uuid, SeededGeneratorIsReproducible) {
  SeededUuidGenerator a(7), b(7), c(8);
  std::string first = a.newV4();
  EXPECT_EQ(first, b.newV4());
  EXPECT_NE(first, c.newV4());
  EXPECT_NE(first, a.newV4());
}

// The third group must begin with 4; the fourth is accepted here with "a" or "B" and refused with
// "c".
TEST(Uuid, RecognisesVersion4Text) {
  EXPECT_TRUE(isUuidV4("123e4567-e89b-42d3-a456-426614174000"));
  EXPECT_TRUE(isUuidV4("123E4567-E89B-42D3-B456-426614174000"));
  EXPECT_FALSE(isUuidV4("123e4567-e89b-12d3-a456-426614174000"));  // version 1
  EXPECT_FALSE(isUuidV4("123e4567-e89b-42d3-c456-426614174000"));  // other variant
  EXPECT_FALSE(isUuidV4("123e4567e89b42d3a456426614174000"));
  EXPECT_FALSE(isUuidV4("managed-17"));
  EXPECT_FALSE(isUuidV4("123e4567-e89b-42d3-a456-42661417400g"));
}

}  // namespace
}  // namespace ql
