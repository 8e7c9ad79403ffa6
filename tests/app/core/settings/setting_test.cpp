/*
 * Checks how typed setting declarations map to stored values. A declaration carries a key, a
 * default and a scope; the store's get, set and reset calls use them to pick the key and to fall
 * back when nothing suitable is stored. The tests plant or inspect raw entries in the preferences
 * and the secure store beside the typed calls. Those on scope first create two account slots,
 * since the stored key depends on which slot is active or named.
 */
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/setting_list.h"
#include "tests/app/core/settings/repository_fixture.h"

#include <optional>
#include <string>

namespace ql {
namespace {

using test::RepositoryTest;
using test::wait;

// Declarations of every shape, on keys of their own.
constexpr Setting<bool> kFlag{"test.flag", true};
// The defaults true, 7 and "dflt" differ from the empty values of their types, so a read that
// ignored the declared default would be noticed.
constexpr Setting<std::int64_t> kNumber{"test.number", 7};
constexpr Setting<std::string> kText{"test.text", "dflt"};
constexpr Setting<StringList> kList{"test.list"};
constexpr Setting<std::optional<std::string>> kMaybeText{"test.maybe_text"};
// Account scope gives a value per slot; the declarations above name no scope and act as global.
constexpr Setting<bool> kSlotFlag{"test.slot_flag", false, Scope::account};
constexpr SecretSetting kSlotSecret{"test.slot_secret", Scope::account};

class SettingTest : public RepositoryTest {};

TEST_F(SettingTest, AbsentOrOtherKindReadsAsTheDeclaredDefault) {
  EXPECT_EQ(repo->get(kFlag), true);
  EXPECT_EQ(repo->get(kNumber), 7);
  EXPECT_EQ(repo->get(kText), "dflt");
  EXPECT_EQ(repo->get(kList), StringList{});
  EXPECT_EQ(repo->get(kMaybeText), std::nullopt);

  // A value of another kind under the key is not the setting's value.
  seed("test.flag", std::string("yes"));
  // A stored true must not turn into the number 1.
  seed("test.number", true);
  seed("test.text", std::int64_t{3});
  seed("test.list", std::string("a"));
  seed("test.maybe_text", StringList{"a"});
  EXPECT_EQ(repo->get(kFlag), true);
  EXPECT_EQ(repo->get(kNumber), 7);
  EXPECT_EQ(repo->get(kText), "dflt");
  EXPECT_EQ(repo->get(kList), StringList{});
  EXPECT_EQ(repo->get(kMaybeText), std::nullopt);
}

TEST_F(SettingTest, WrittenValuesSurviveAReopen) {
  wait(repo->set(kFlag, false));
  wait(repo->set(kNumber, -2));
  wait(repo->set(kText, "x"));
  wait(repo->set(kList, {"a", "b"}));
  wait(repo->set(kMaybeText, "m"));
  // Rebuilds the store from disk, so the checks below cannot be met from memory.
  open();
  EXPECT_EQ(repo->get(kFlag), false);
  EXPECT_EQ(repo->get(kNumber), -2);
  EXPECT_EQ(repo->get(kText), "x");
  EXPECT_EQ(repo->get(kList), (StringList{"a", "b"}));
  EXPECT_EQ(repo->get(kMaybeText), "m");
}

TEST_F(SettingTest, NothingAndResetRemoveTheKey) {
  wait(repo->set(kMaybeText, "m"));
  // Setting nothing deletes the key instead of storing an empty value.
  wait(repo->set(kMaybeText, std::nullopt));
  EXPECT_FALSE(prefs->contains("test.maybe_text"));
  wait(repo->set(kText, "x"));
  wait(repo->reset(kText));
  EXPECT_FALSE(prefs->contains("test.text"));
  EXPECT_EQ(repo->get(kText), "dflt");
}

TEST_F(SettingTest, ScopeDecidesTheStoredKey) {
  // The first identifier belongs to the legacy slot, and it is taken before the second slot exists
  // and becomes active.
  const std::string legacy = AccountSlots(*repo).getOrCreateClientId();
  const std::string other = wait(AccountSlots(*repo).addAccountSlot());  // now active

  wait(repo->set(kSlotFlag, true));
  // Writes to the slot named, not the active one; the opposite values show that neither write
  // touched the other.
  wait(repo->setFor(kSlotFlag, legacy, false));
  EXPECT_EQ(prefs->getBool("test.slot_flag::a::" + other), true);
  EXPECT_EQ(prefs->getBool("test.slot_flag"), false);  // the legacy slot keeps the bare key
  EXPECT_TRUE(repo->get(kSlotFlag));
  EXPECT_FALSE(repo->getFor(kSlotFlag, legacy));

  // A global setting has one value whichever slot is named.
  wait(repo->setFor(kText, legacy, "shared"));
  EXPECT_EQ(prefs->getString("test.text"), "shared");
  EXPECT_EQ(repo->getFor(kText, other), "shared");
  EXPECT_EQ(repo->get(kText), "shared");
}

TEST_F(SettingTest, SecretsStayOutOfThePreferences) {
  AccountSlots(*repo).getOrCreateClientId();
  const std::string other = wait(AccountSlots(*repo).addAccountSlot());
  wait(repo->writeSecret(kSlotSecret, "s3cret"));
  // The secure store uses the same suffix for a slot as the preferences do.
  EXPECT_EQ(secure.entries().at("test.slot_secret::a::" + other), "s3cret");
  EXPECT_EQ(wait(repo->readSecret(kSlotSecret)), "s3cret");
  // Looks for the name anywhere in a key, so a form with a slot suffix would be found as well.
  for (const auto& key : prefs->keys()) EXPECT_EQ(key.find("test.slot_secret"), std::string::npos) << key;
  wait(repo->writeSecret(kSlotSecret, std::nullopt));
  EXPECT_EQ(wait(repo->readSecret(kSlotSecret)), std::nullopt);
  EXPECT_EQ(secure.entries().count("test.slot_secret::a::" + other), 0u);
}

}  // namespace
}  // namespace ql
