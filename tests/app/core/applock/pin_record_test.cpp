#include "app/core/applock/pin_record.h"

#include "app/core/util/errors.h"
#include "tests/app/core/applock/app_lock_fixture.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::kPbkdf2Of1234;
using test::kSalt;
using test::kSha256Of1234;

// The two hashes against values made elsewhere (Python's hashlib): the
// older record's SHA-256 of "<salt>:<PIN>", and PBKDF2-HMAC-SHA256 over the
// salt's bytes.
TEST(PinRecord, HashesAsStoredRecordsExpect) {
  EXPECT_EQ(derivePinHash(PinKdf::sha256, 0, kSalt, "1234"), kSha256Of1234);
  EXPECT_EQ(derivePinHash(PinKdf::sha256, 0, kSalt, normalizedPin(QStringLiteral(u"\u00a0 пин 42\t\n"))),
            "ad60b6552d2dc41b3189300d62fa19e3d9ad1e5ae328fb015df4010c1b16416c");
  EXPECT_EQ(derivePinHash(PinKdf::pbkdf2Sha256, 1000, kSalt, "1234"), kPbkdf2Of1234);
}

TEST(PinRecord, WritesTheStoredForm) {
  EXPECT_EQ(pinRecordJson({kSalt, kSha256Of1234, PinKdf::sha256, 0}), test::sha256Record());
  EXPECT_EQ(pinRecordJson({kSalt, kPbkdf2Of1234, PinKdf::pbkdf2Sha256, 1000}), test::pbkdf2Record());
  const PinRecord back = parsePinRecord(test::pbkdf2Record());
  EXPECT_EQ(back, (PinRecord{kSalt, kPbkdf2Of1234, PinKdf::pbkdf2Sha256, 1000}));
}

TEST(PinRecord, MatchesOnlyItsOwnPin) {
  const PinRecord made = makePinRecord("1234", 1000);
  EXPECT_TRUE(isPinSalt(made.salt));
  EXPECT_TRUE(isPinHash(made.hash));
  EXPECT_TRUE(pinRecordMatches(made, "1234"));
  EXPECT_FALSE(pinRecordMatches(made, "1235"));
  EXPECT_FALSE(pinRecordMatches(made, ""));
  EXPECT_NE(makePinRecord("1234", 1000).salt, made.salt);
  EXPECT_TRUE(pinRecordMatches(parsePinRecord(test::sha256Record()), "1234"));
}

TEST(PinRecord, RefusesMalformedRecordsWithItsMessage) {
  try {
    parsePinRecord(std::string(R"({"salt":")") + kSalt + R"(","hash":"abc"})");
    FAIL() << "accepted a short hash";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid local PIN record");
  }
  // A deeply nested text is refused before it is parsed.
  EXPECT_THROW(parsePinRecord(std::string(100000, '[')), FormatError);
}

}  // namespace
}  // namespace ql
