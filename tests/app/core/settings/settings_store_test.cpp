/*
 * Checks how the store ties settings to account slots, and how its plain setters behave. The
 * client identifier is settled first, made new or taken over from an older key, and its slot
 * becomes the legacy one, which keeps bare keys. Other slots get "::a::" and their identifier
 * added to the key, and the active slot decides which form accountScopedKey() returns.
 * AccountSlots objects are made afresh for each call, so what lasts between steps lives in the
 * store and its preferences. Tests that imitate an existing installation plant their values first
 * and then call open().
 */
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/setting_list.h"
#include "tests/app/core/settings/repository_fixture.h"

#include <QUuid>

namespace ql {
namespace {

using test::RepositoryTest;

class ScopingTest : public RepositoryTest {};

TEST_F(ScopingTest, NewInstallationMakesOneIdentifierForBothKeysAndTheFirstSlot) {
  const std::string id = AccountSlots(*repo).getOrCreateClientId();
  // The fixture's generator counts up before it answers, so the first identifier is number 1.
  // Finding the same one under all three keys shows that they share it.
  EXPECT_EQ(id, uuid(1));
  EXPECT_EQ(prefs->getString(settings::kProvisioningClientId.key), id);
  EXPECT_EQ(prefs->getString(settings::kLegacyClientId.key), id);
  EXPECT_EQ(prefs->getString(settings::kAccountsActive.key), id);
  ASSERT_EQ(AccountSlots(*repo).listAccountSlots().size(), 1u);
  EXPECT_EQ(AccountSlots(*repo).listAccountSlots()[0], (AccountSlot{id, "", ""}));
  EXPECT_TRUE(repo->isLegacySlot(id));
}

TEST_F(ScopingTest, DefaultGeneratorMakesVersion4Uuids) {
  // Built without a clock or a generator, so the store's own defaults are used instead of the
  // fixture's predictable identifiers.
  SettingsStore plain(*prefs, secure);
  const std::string id = AccountSlots(plain).getOrCreateClientId();
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  const QUuid parsed = QUuid::fromString(QString::fromStdString(id));
  EXPECT_FALSE(parsed.isNull());
  // QUuid::Random is Qt's name for version 4.
  EXPECT_EQ(parsed.version(), QUuid::Random);
}

TEST_F(ScopingTest, OlderInstallationKeepsItsIdentifierAndEmail) {
  const std::string old = "c0ffee00-1111-4222-8333-444455556666";
  seed(std::string(settings::kProvisioningClientId.key), std::string(old));
  seed(std::string(settings::kAccountEmail.key), std::string("me@example.org"));
  open();
  EXPECT_EQ(AccountSlots(*repo).getOrCreateClientId(), old);
  EXPECT_EQ(prefs->getString(settings::kLegacyClientId.key), old);
  // The first slot takes over the stored address along with the identifier.
  EXPECT_EQ(AccountSlots(*repo).listAccountSlots(), (std::vector<AccountSlot>{{old, "me@example.org", ""}}));
  // The generator was never asked, neither when the fixture first opened the empty store nor after
  // the values were planted.
  EXPECT_EQ(uuids, 0);
}

TEST_F(ScopingTest, EmptyLegacyIdentifierCountsAsAbsent) {
  seed(std::string(settings::kLegacyClientId.key), std::string());
  seed(std::string(settings::kProvisioningClientId.key), std::string("prov-id"));
  open();
  // getOrCreateClientId() is not called first, so the provisioning identifier must be adopted
  // without it. The next check shows that it also replaces the empty legacy value on disk.
  EXPECT_TRUE(repo->isLegacySlot("prov-id"));
  EXPECT_EQ(prefs->getString(settings::kLegacyClientId.key), "prov-id");
}

TEST_F(ScopingTest, ScopedKeysTable) {
  // An identifier with letters is needed here: uuid(n) holds only digits and hyphens, and its
  // upper-case form would be the same text.
  seed(std::string(settings::kProvisioningClientId.key), std::string("abcdef00-1111-4222-8333-444455556666"));
  open();
  const std::string legacy = AccountSlots(*repo).getOrCreateClientId();
  const std::string key(settings::kFloatingButton.key);
  struct Case {
    std::string clientId;
    std::string expected;
  };
  // Only an exact match with the legacy identifier gives the bare key. An empty identifier is not
  // taken for the legacy slot either, and leaves a key that ends in "::a::".
  const std::vector<Case> cases = {
      {legacy, key},
      {uuid(7), key + "::a::" + uuid(7)},
      // Compared exactly: no case folding, no trimming.
      {QString::fromStdString(legacy).toUpper().toStdString(),
       key + "::a::" + QString::fromStdString(legacy).toUpper().toStdString()},
      {" " + legacy, key + "::a:: " + legacy},
      {"", key + "::a::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clientId);
    EXPECT_EQ(repo->scopedKeyFor(key, c.clientId), c.expected);
  }
}

TEST_F(ScopingTest, ActiveSlotDecidesWhereScopedSettingsGo) {
  const std::string legacy = AccountSlots(*repo).getOrCreateClientId();
  const std::string key(settings::kFloatingButton.key);
  // With one slot, the legacy one is active, and the scoped key equals the bare key.
  EXPECT_EQ(repo->accountScopedKey(key), key);
  test::wait(repo->setBool(repo->accountScopedKey(key), true));

  const std::string second = test::wait(AccountSlots(*repo).addAccountSlot());
  EXPECT_EQ(repo->accountScopedKey(key), key + "::a::" + second);
  EXPECT_FALSE(repo->getBool(repo->accountScopedKey(key)));  // the new slot has its default
  test::wait(repo->setBool(repo->accountScopedKey(key), false));

  test::wait(AccountSlots(*repo).switchActiveSlot(legacy));
  EXPECT_EQ(repo->getBool(repo->accountScopedKey(key)), true);
  // Names the second slot directly, to show that its value outlived the switch back to the legacy
  // slot.
  EXPECT_EQ(repo->getBool(repo->scopedKeyFor(key, second)), false);
}

TEST_F(ScopingTest, IdentifiersAndScopedValuesSurviveRestart) {
  const std::string legacy = AccountSlots(*repo).getOrCreateClientId();
  const std::string second = test::wait(AccountSlots(*repo).addAccountSlot());
  test::wait(repo->setString(repo->accountScopedKey(settings::kFsRoot.key), "/data/second"));
  open();
  // Returns the identifier of the active slot, which after the restart is still the second one and
  // not the legacy one.
  EXPECT_EQ(AccountSlots(*repo).getOrCreateClientId(), second);
  EXPECT_TRUE(repo->isLegacySlot(legacy));
  EXPECT_EQ(repo->getString(repo->accountScopedKey(settings::kFsRoot.key)), "/data/second");
  EXPECT_EQ(AccountSlots(*repo).accountCount(), 2);
}

TEST_F(ScopingTest, SetterValueIsReadBeforeTheWriteCompletes) {
  // The event loop does not run between this call and the two checks, so the new value must
  // already be in memory while the write is pending.
  auto write = repo->setString(settings::kAdBlock.key, "geosite");
  EXPECT_FALSE(write.isFinished());
  EXPECT_EQ(repo->getString(settings::kAdBlock.key), "geosite");
  test::wait(write);
}

TEST_F(ScopingTest, OptionalSettersRemoveOnNothing) {
  // Both keys are filled first, so that there is something for the calls with nothing to remove.
  test::wait(repo->setOptionalString(settings::kLocale.key, "ru"));
  test::wait(repo->setOptionalInt(settings::kNotifiedSystemMessageId.key, 5));
  EXPECT_EQ(repo->getString(settings::kLocale.key), "ru");
  test::wait(repo->setOptionalString(settings::kLocale.key, std::nullopt));
  test::wait(repo->setOptionalInt(settings::kNotifiedSystemMessageId.key, std::nullopt));
  EXPECT_FALSE(repo->contains(settings::kLocale.key));
  EXPECT_FALSE(repo->contains(settings::kNotifiedSystemMessageId.key));
}

}  // namespace
}  // namespace ql
