// Stored values come back from a file the user's account can edit. A value
// nested far beyond anything written here is read as damaged, the way text
// that is not JSON is, instead of exhausting the stack while it is parsed.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/setting_list.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/settings/repository_fixture.h"

namespace ql {
namespace {

using test::wait;

class NestedValuesTest : public test::RepositoryTest {
 protected:
  // An array nested `levels` deep followed by a sibling: the shape that made
  // the ordered reader copy it recursively.
  static std::string deep(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
};

TEST_F(NestedValuesTest, AccountListIsReadAsEmptyAndNeverOverwritten) {
  const std::string damaged = R"([{"client_id":"legacy","label":)" + deep(100000) + R"(,"email":"a@b.c"}])";
  seed(std::string(settings::kProvisioningClientId.key), std::string("legacy"));
  seed(std::string(settings::kAccountsList.key), damaged);
  open();
  EXPECT_TRUE(AccountSlots(*repo).listAccountSlots().empty());
  EXPECT_THROW(wait(AccountSlots(*repo).addAccountSlot()), FormatError);
  EXPECT_EQ(prefs->getString(settings::kAccountsList.key), damaged);
}

TEST_F(NestedValuesTest, LivenessMarksReadAsNone) {
  const std::string now = std::to_string(clock.nowMs());
  wait(repo->setString(settings::kServersLiveness.key,
                       R"({"a":{"dead":true,"at":)" + now + R"(,"x":)" + deep(100000) + R"(},"b":{"dead":true}})"));
  EXPECT_TRUE(repo->getDeadServerIds().empty());
}

TEST_F(NestedValuesTest, SplitTunnelFailsAsAFormatError) {
  wait(repo->setString(settings::kSplitTunnel.key, R"({"packages":)" + deep(100000) + R"(,"enabled":true})"));
  EXPECT_THROW(repo->getSplitTunnel(), FormatError);
}

// The limit leaves room for everything real: 64 levels are read (and refused
// here only for their shape), 65 are not.
TEST_F(NestedValuesTest, SixtyFourLevelsAreRead) {
  wait(repo->setString(settings::kSplitTunnel.key, R"({"packages":)" + deep(63) + "}"));
  EXPECT_THROW(repo->getSplitTunnel(), TypeError);
  wait(repo->setString(settings::kSplitTunnel.key, R"({"packages":)" + deep(64) + "}"));
  EXPECT_THROW(repo->getSplitTunnel(), FormatError);
}

}  // namespace
}  // namespace ql
