#include "app/core/accounts/account_slots.h"

#include "app/core/settings/setting_list.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/settings/repository_fixture.h"

#include <QFile>

#include <functional>
#include <optional>
#include <tuple>

namespace ql {
namespace {

using test::RepositoryTest;
using test::wait;

TEST(AccountSlotTest, DisplayTable) {
  struct Case {
    AccountSlot slot;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"abcdef123", "a@b.c", "  Work  "}, "Work"}, {{"abcdef123", " a@b.c\t", ""}, "a@b.c"},
      {{"abcdef123", " ", " "}, "Аккаунт abcdef"},  {{"abc", "", ""}, "Аккаунт abc"},
      {{"ёжикёжикёж", "", ""}, "Аккаунт ёжикёж"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot.display(), c.expected) << c.slot.clientId;
}

TEST(AccountSlotTest, DecodeListTable) {
  struct Case {
    std::string text;
    std::vector<AccountSlot> expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"not json", {}},
      {R"({"client_id":"x"})", {}},
      {R"([{"client_id":""}, 5, {"client_id":"id-1"}])", {{"id-1", "", ""}}},
      {R"([{"client_id":"id-1","email":null,"label":7}])", {{"id-1", "", "7"}}},
      {R"([{"client_id":12,"email":"e"}])", {{"12", "e", ""}}},
      {R"([{"email":"no id"}, {"client_id":"a","email":"x","label":"l"}])", {{"a", "x", "l"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(AccountSlot::decodeList(c.text), c.expected) << c.text;
}

TEST(AccountSlotTest, EncodesFieldsInOrder) {
  EXPECT_EQ(AccountSlot::encodeList({{"id", "e@x", ""}, {"id2", "", "L"}}),
            R"([{"client_id":"id","email":"e@x","label":""},{"client_id":"id2","email":"","label":"L"}])");
}

class AccountSlotsTest : public RepositoryTest {
 protected:
  // The legacy slot and further added slots, one per address, with the
  // addresses written straight into the stored list (the account screens
  // could not make duplicates, older versions could). The last is active.
  std::vector<std::string> makeSlots(const std::vector<std::string>& emails) {
    std::vector<std::string> ids{AccountSlots(*repo).getOrCreateClientId()};
    for (std::size_t i = 1; i < emails.size(); ++i) ids.push_back(wait(AccountSlots(*repo).addAccountSlot()));
    std::vector<AccountSlot> list;
    for (std::size_t i = 0; i < emails.size(); ++i) list.push_back({ids[i], emails[i], ""});
    wait(repo->setString(settings::kAccountsList.key, AccountSlot::encodeList(list)));
    return ids;
  }
  void setRoot(const std::string& id, const std::string& root) {
    wait(repo->setString(repo->scopedKeyFor(settings::kFsRoot.key, id), root));
  }
  std::vector<std::string> slotIds() {
    std::vector<std::string> ids;
    for (const auto& s : AccountSlots(*repo).listAccountSlots()) ids.push_back(s.clientId);
    return ids;
  }
  std::string active() { return AccountSlots(*repo).getOrCreateClientId(); }
};

TEST_F(AccountSlotsTest, AddingToTwoSlotsGivesPositionThreeAndPort8082) {
  const auto ids = makeSlots({"", ""});
  const std::string added = wait(AccountSlots(*repo).addAccountSlot());
  EXPECT_EQ(slotIds(), (std::vector<std::string>{ids[0], ids[1], added}));
  EXPECT_EQ(AccountSlots(*repo).defaultPortForSlot(added), 8082);
  EXPECT_EQ(AccountSlots(*repo).defaultPortForSlot(ids[0]), 8080);
  EXPECT_EQ(AccountSlots(*repo).defaultPortForSlot("unknown"), 8080);
  EXPECT_EQ(active(), added);
  // The list is durable.
  open();
  EXPECT_EQ(AccountSlots(*repo).accountCount(), 3);
  EXPECT_EQ(active(), added);
}

TEST_F(AccountSlotsTest, DefaultPortsStartAtTheBasePortSetting) {
  const auto ids = makeSlots({"", "", ""});
  for (const auto& [base, first, third] :
       std::vector<std::tuple<std::int64_t, int, int>>{{20000, 20000, 20002}, {0, 8080, 8082}, {70000, 8080, 8082}}) {
    wait(repo->set(settings::kFsBasePort, base));
    EXPECT_EQ(AccountSlots(*repo).defaultPortForSlot(ids[0]), first) << base;
    EXPECT_EQ(AccountSlots(*repo).defaultPortForSlot(ids[2]), third) << base;
  }
}

TEST_F(AccountSlotsTest, SlotsAddedTogetherAreAllKept) {
  const std::string legacy = active();
  auto first = AccountSlots(*repo).addAccountSlot();
  auto second = AccountSlots(*repo).addAccountSlot();
  const std::string a = wait(std::move(first));
  const std::string b = wait(std::move(second));
  EXPECT_NE(a, b);
  EXPECT_EQ(slotIds(), (std::vector<std::string>{legacy, a, b}));
  EXPECT_EQ(active(), b);
  open();
  EXPECT_EQ(slotIds(), (std::vector<std::string>{legacy, a, b}));
  EXPECT_EQ(active(), b);
}

TEST_F(AccountSlotsTest, SwitchIgnoresUnknownIdentifier) {
  const auto ids = makeSlots({"", ""});
  wait(AccountSlots(*repo).switchActiveSlot("nope"));
  EXPECT_EQ(active(), ids[1]);
  wait(AccountSlots(*repo).switchActiveSlot(ids[0]));
  EXPECT_EQ(active(), ids[0]);
}

TEST_F(AccountSlotsTest, RemovingTheActiveSlotDeletesItsSettingsAndSecrets) {
  const auto ids = makeSlots({"", "", ""});
  const std::string gone = ids[1];
  wait(AccountSlots(*repo).switchActiveSlot(gone));
  wait(repo->setBool(repo->accountScopedKey(settings::kFloatingButton.key), true));
  wait(repo->setString(repo->accountScopedKey(settings::kFsRoot.key), "/x"));
  // The saved WebDAV connections, each password a secret of its own.
  wait(repo->setString("webdav_connections_v1::a::" + gone, R"([{"id":"c1","password":""},{"id":"c2"}])"));
  secure.put("webdav_connections_v1::a::" + gone + ".password.c1", "dav-pw");
  secure.put("webdav_connections_v1::a::" + gone + ".password.c2", "dav-pw2");
  wait(AccountSlots(*repo).setAccountPassword("pw"));
  wait(AccountSlots(*repo).setTokens("acc", "ref"));
  wait(AccountSlots(*repo).setVpnOwnerSlot(gone));
  // Neighbours that must stay.
  wait(repo->setBool(settings::kFloatingButton.key, true));  // legacy slot, bare key
  wait(repo->setBool(repo->scopedKeyFor(settings::kFloatingButton.key, ids[2]), true));
  secure.put(std::string(settings::kAccountPassword.key), "legacy-pw");

  wait(AccountSlots(*repo).removeAccountSlot(gone));

  EXPECT_EQ(slotIds(), (std::vector<std::string>{ids[0], ids[2]}));
  EXPECT_EQ(active(), ids[0]);
  for (const auto& key : prefs->keys()) EXPECT_EQ(key.find(gone), std::string::npos) << key;
  for (const auto& [key, value] : secure.entries()) EXPECT_EQ(key.find(gone), std::string::npos) << key;
  EXPECT_FALSE(AccountSlots(*repo).getVpnOwnerSlot());
  EXPECT_EQ(repo->getBool(settings::kFloatingButton.key), true);
  EXPECT_EQ(repo->getBool(repo->scopedKeyFor(settings::kFloatingButton.key, ids[2])), true);
  EXPECT_EQ(secure.entries().at(std::string(settings::kAccountPassword.key)), "legacy-pw");
}

TEST_F(AccountSlotsTest, RemovalThatIsRefusedChangesNothing) {
  {
    SCOPED_TRACE("only slot");
    const std::string only = AccountSlots(*repo).getOrCreateClientId();
    const auto before = prefs->keys();
    wait(AccountSlots(*repo).removeAccountSlot(only));
    EXPECT_EQ(slotIds(), std::vector<std::string>{only});
  }
  {
    SCOPED_TRACE("legacy slot among others");
    const std::string legacy = active();
    const std::string other = wait(AccountSlots(*repo).addAccountSlot());
    wait(AccountSlots(*repo).switchActiveSlot(legacy));
    wait(AccountSlots(*repo).removeAccountSlot(legacy));
    EXPECT_EQ(slotIds(), (std::vector<std::string>{legacy, other}));
    EXPECT_EQ(active(), legacy);
  }
  {
    SCOPED_TRACE("unknown identifier");
    const auto before = prefs->getString(settings::kAccountsList.key);
    wait(AccountSlots(*repo).removeAccountSlot("unknown"));
    EXPECT_EQ(prefs->getString(settings::kAccountsList.key), before);
  }
}

TEST_F(AccountSlotsTest, DedupeScenarios) {
  struct Case {
    std::string name;
    std::vector<std::string> emails;  // slot 0 is the legacy slot
    std::vector<std::string> roots;
    int activeIndex;
    bool expectedResult;
    std::vector<int> expectedRemaining;
    int expectedActive;
  };
  const std::vector<Case> cases = {
      {"same address up to case and space, no roots", {"A@x.org", "a@x.org "}, {"", ""}, 1, true, {0}, 0},
      {"different roots stay apart", {"a@x.org", "A@X.ORG"}, {"/one", "/two"}, 1, false, {0, 1}, 1},
      {"same root: both kept, first active", {"a@x.org", "a@x.org"}, {"/same", "/same"}, 1, false, {0, 1}, 0},
      {"keeper is the one with a root", {"a@x.org", "a@x.org", "a@x.org"}, {"", "/r", ""}, 0, true, {0, 1}, 1},
      {"non-legacy group keeps its first", {"", "b@x.org", "b@x.org"}, {"", "", ""}, 1, true, {0, 1}, 1},
      // Removing the active member hands activity to the first slot; the
      // keeper is activated only when the active slot is still a member.
      {"removed active member leaves the first slot active",
       {"", "b@x.org", "b@x.org"},
       {"", "", ""},
       2,
       true,
       {0, 1},
       0},
      {"empty addresses form no group", {"", "", ""}, {"", "", ""}, 2, false, {0, 1, 2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs.reset();
    QFile::remove(prefsPath());
    open();
    const auto ids = makeSlots(c.emails);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!c.roots[i].empty()) setRoot(ids[i], c.roots[i]);
    }
    wait(AccountSlots(*repo).switchActiveSlot(ids[c.activeIndex]));
    EXPECT_EQ(wait(AccountSlots(*repo).dedupeSlots()), c.expectedResult);
    std::vector<std::string> remaining;
    for (int i : c.expectedRemaining) remaining.push_back(ids[i]);
    EXPECT_EQ(slotIds(), remaining);
    EXPECT_EQ(active(), ids[c.expectedActive]);
  }
}

TEST_F(AccountSlotsTest, SigningInToAnAccountThatHasASlotDropsTheFreshSlot) {
  const auto ids = makeSlots({"", "user@x.org"});
  const std::string fresh = wait(AccountSlots(*repo).addAccountSlot());
  wait(AccountSlots(*repo).setTokens("a", "r"));
  EXPECT_EQ(wait(AccountSlots(*repo).switchToExistingAccountSlot("  USER@x.org ")), ids[1]);
  EXPECT_EQ(slotIds(), (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(active(), ids[1]);
  for (const auto& [key, value] : secure.entries()) EXPECT_EQ(key.find(fresh), std::string::npos) << key;
}

TEST_F(AccountSlotsTest, SigningInKeepsAFreshSlotThatServesAFolderOrIsLegacy) {
  const auto ids = makeSlots({"", "user@x.org"});
  const std::string fresh = wait(AccountSlots(*repo).addAccountSlot());
  setRoot(fresh, "/photos");
  EXPECT_EQ(wait(AccountSlots(*repo).switchToExistingAccountSlot("user@x.org")), ids[1]);
  EXPECT_EQ(AccountSlots(*repo).accountCount(), 3);

  wait(AccountSlots(*repo).switchActiveSlot(ids[0]));
  EXPECT_EQ(wait(AccountSlots(*repo).switchToExistingAccountSlot("user@x.org")), ids[1]);
  EXPECT_EQ(AccountSlots(*repo).accountCount(), 3);

  EXPECT_EQ(wait(AccountSlots(*repo).switchToExistingAccountSlot("nobody@x.org")), std::nullopt);
  EXPECT_EQ(wait(AccountSlots(*repo).switchToExistingAccountSlot("   ")), std::nullopt);
  EXPECT_EQ(active(), ids[1]);
}

TEST_F(AccountSlotsTest, AddressHeldByAnotherSlotIsWrittenToTheKeyButNotTheRecord) {
  const auto ids = makeSlots({"taken@x.org", ""});
  wait(AccountSlots(*repo).setAccountEmail(std::string(" Taken@X.org")));
  EXPECT_EQ(AccountSlots(*repo).getAccountEmail(), " Taken@X.org");
  EXPECT_EQ(AccountSlots(*repo).listAccountSlots()[0].email, "taken@x.org");
  EXPECT_EQ(AccountSlots(*repo).listAccountSlots()[1].email, "");

  wait(AccountSlots(*repo).setAccountEmail(std::string("mine@x.org")));
  EXPECT_EQ(AccountSlots(*repo).listAccountSlots()[1].email, "mine@x.org");
  wait(AccountSlots(*repo).setAccountEmail(std::nullopt));
  EXPECT_FALSE(AccountSlots(*repo).getAccountEmail());
  EXPECT_EQ(AccountSlots(*repo).listAccountSlots()[1].email, "");
}

TEST_F(AccountSlotsTest, ExclusiveAutoConnectReportsWhoLostIt) {
  const auto ids = makeSlots({" first@x.org ", "", ""});
  wait(repo->setBool(repo->scopedKeyFor(settings::kAutoConnectOnLaunch.key, ids[0]), true));
  wait(repo->setBool(repo->scopedKeyFor(settings::kAutoConnectOnLaunch.key, ids[1]), true));
  ASSERT_EQ(active(), ids[2]);
  EXPECT_EQ(wait(repo->enableAutoConnectOnLaunchExclusive()), (std::vector<std::string>{"first@x.org", ids[1]}));
  EXPECT_EQ(repo->getBool(repo->scopedKeyFor(settings::kAutoConnectOnLaunch.key, ids[0])), false);
  EXPECT_EQ(repo->getBool(repo->scopedKeyFor(settings::kAutoConnectOnLaunch.key, ids[1])), false);
  EXPECT_TRUE(repo->getAutoConnectOnLaunch());
}

TEST_F(AccountSlotsTest, VpnOwnerEmptyMeansNone) {
  wait(AccountSlots(*repo).setVpnOwnerSlot(std::string("abc")));
  EXPECT_EQ(AccountSlots(*repo).getVpnOwnerSlot(), "abc");
  wait(AccountSlots(*repo).setVpnOwnerSlot(std::string()));
  EXPECT_FALSE(repo->contains(settings::kVpnOwner.key));
  wait(repo->setString(settings::kVpnOwner.key, ""));
  EXPECT_FALSE(AccountSlots(*repo).getVpnOwnerSlot());
}

TEST_F(AccountSlotsTest, UnreadableListIsNeverOverwritten) {
  const std::string damaged = "[{\"client_id\": \"legacy\"";
  seed(std::string(settings::kProvisioningClientId.key), std::string("legacy"));
  seed(std::string(settings::kAccountsList.key), damaged);
  open();
  EXPECT_TRUE(AccountSlots(*repo).listAccountSlots().empty());  // read as empty ...
  EXPECT_THROW(wait(AccountSlots(*repo).addAccountSlot()), FormatError);
  wait(AccountSlots(*repo).updateSlotMeta("legacy", "a@b.c"));
  EXPECT_EQ(prefs->getString(settings::kAccountsList.key), damaged);  // ... but kept for repair
  EXPECT_EQ(AccountSlots(*repo).getOrCreateClientId(), "legacy");
}

TEST_F(AccountSlotsTest, SecretsLeaveThePreferencesBeforeTheFirstSecretOperation) {
  seed(std::string(settings::kAccountPassword.key), std::string("plain-pw"));
  seed(std::string(settings::kAccessToken.key) + "::a::other", std::string("plain-at"));
  seed(std::string(settings::kRefreshToken.key), std::string("stale"));
  seed(std::string(settings::kAccountPassword.key) + "_not_a_secret", std::string("keep"));
  secure.put(std::string(settings::kRefreshToken.key), "current");
  open();
  EXPECT_EQ(wait(AccountSlots(*repo).getAccountPassword()), "plain-pw");
  EXPECT_EQ(secure.entries().at(std::string(settings::kAccessToken.key) + "::a::other"), "plain-at");
  EXPECT_EQ(secure.entries().at(std::string(settings::kRefreshToken.key)), "current");  // not overwritten
  for (const auto& key : prefs->keys()) {
    EXPECT_TRUE(key.find("account_password.v1") == std::string::npos || key.ends_with("_not_a_secret")) << key;
    EXPECT_EQ(key.find("token"), std::string::npos) << key;
  }
  // The move happens once; later secret operations do not repeat it.
  const int writes = secure.writeCount();
  EXPECT_EQ(wait(AccountSlots(*repo).getAccountPassword()), "plain-pw");
  EXPECT_EQ(secure.writeCount(), writes);
}

TEST_F(AccountSlotsTest, FailedSecretMoveKeepsThePlainCopyAndIsRetried) {
  seed(std::string(settings::kAccountPassword.key), std::string("plain-pw"));
  open();
  secure.setFailing(true);
  EXPECT_THROW(wait(AccountSlots(*repo).getAccountPassword()), StorageError);
  EXPECT_EQ(prefs->getString(settings::kAccountPassword.key), "plain-pw");
  secure.setFailing(false);
  EXPECT_EQ(wait(AccountSlots(*repo).getAccountPassword()), "plain-pw");
  EXPECT_FALSE(prefs->contains(settings::kAccountPassword.key));
}

TEST_F(AccountSlotsTest, SecretsAreScopedToTheActiveSlot) {
  const auto ids = makeSlots({"", ""});
  wait(AccountSlots(*repo).setAccountPassword("second"));
  wait(AccountSlots(*repo).setTokens("at", "rt"));
  EXPECT_EQ(secure.entries().at(std::string(settings::kAccountPassword.key) + "::a::" + ids[1]), "second");
  EXPECT_EQ(secure.entries().at(std::string(settings::kAccessToken.key) + "::a::" + ids[1]), "at");
  wait(AccountSlots(*repo).switchActiveSlot(ids[0]));
  EXPECT_EQ(wait(AccountSlots(*repo).getAccountPassword()), std::nullopt);
  wait(AccountSlots(*repo).setAccountPassword("first"));
  EXPECT_EQ(secure.entries().at(std::string(settings::kAccountPassword.key)), "first");
  // Nothing secret ever reaches the preferences.
  for (const auto& key : prefs->keys()) EXPECT_EQ(key.find("billing.a"), std::string::npos) << key;
}

TEST_F(AccountSlotsTest, FileServerPasswordsArePerSlotSecretsMovedOutOfThePreferences) {
  // An older version kept the file-server password in the preferences.
  seed(std::string(settings::kFsPass.key), std::string("old-plain"));
  open();
  const auto ids = makeSlots({"", ""});
  EXPECT_EQ(wait(repo->readSecretFor(settings::kFsPass, ids[0])), "old-plain");
  EXPECT_FALSE(prefs->contains(settings::kFsPass.key));
  wait(repo->writeSecretFor(settings::kFsPass, ids[1], "second"));
  EXPECT_EQ(secure.entries().at("fs_pass::a::" + ids[1]), "second");
  EXPECT_EQ(wait(repo->readSecretFor(settings::kFsPass, ids[0])), "old-plain");
  // Removing the slot removes its password.
  wait(AccountSlots(*repo).removeAccountSlot(ids[1]));
  EXPECT_EQ(secure.entries().count("fs_pass::a::" + ids[1]), 0u);
}

TEST_F(AccountSlotsTest, OperationsStayWithTheSlotThatWasActiveWhenTheyStarted) {
  // The account switcher may change the active slot while an operation
  // waits for a write; the operation must finish on the slot it began with.
  const auto ids = makeSlots({"", "", ""});
  const std::string legacy = ids[0];
  const std::string b = ids[1];
  const std::string c = ids[2];
  auto secret = [&](std::string_view key, const std::string& id) {
    const std::string scoped = std::string(key) + "::a::" + id;
    return secure.entries().count(scoped) ? secure.entries().at(scoped) : "<none>";
  };
  auto bareSecret = [&](std::string_view key) {
    return secure.entries().count(std::string(key)) ? secure.entries().at(std::string(key)) : "<none>";
  };
  auto recordEmail = [&](const std::string& id) {
    for (const auto& s : AccountSlots(*repo).listAccountSlots()) {
      if (s.clientId == id) return s.email;
    }
    return std::string("<no slot>");
  };
  struct Case {
    std::string name;
    std::function<QCoro::Task<void>()> start;
    std::function<void()> check;
  };
  std::optional<std::string> readPassword;
  const std::vector<Case> cases = {
      {"e-mail", [&] { return AccountSlots(*repo).setAccountEmail("b@example.org"); },
       [&] {
         EXPECT_EQ(repo->getString(repo->scopedKeyFor(settings::kAccountEmail.key, b)), "b@example.org");
         EXPECT_EQ(recordEmail(b), "b@example.org");
         EXPECT_EQ(recordEmail(legacy), "");
       }},
      {"tokens", [&] { return AccountSlots(*repo).setTokens("at-b", "rt-b"); },
       [&] {
         EXPECT_EQ(secret(settings::kAccessToken.key, b), "at-b");
         EXPECT_EQ(secret(settings::kRefreshToken.key, b), "rt-b");
         EXPECT_EQ(bareSecret(settings::kRefreshToken.key), "<none>");
       }},
      {"password", [&] { return AccountSlots(*repo).setAccountPassword("pw-b"); },
       [&] {
         EXPECT_EQ(secret(settings::kAccountPassword.key, b), "pw-b");
         EXPECT_EQ(bareSecret(settings::kAccountPassword.key), "<none>");
       }},
      {"password read",
       [&]() -> QCoro::Task<void> { readPassword = co_await AccountSlots(*repo).getAccountPassword(); },
       [&] { EXPECT_EQ(readPassword, "pw-b"); }},
      {"exclusive auto-connect",
       [&]() -> QCoro::Task<void> {
         const auto cleared = co_await repo->enableAutoConnectOnLaunchExclusive();
         EXPECT_EQ(cleared, std::vector<std::string>{c});
       },
       [&] {
         EXPECT_EQ(repo->getBool(repo->scopedKeyFor(settings::kAutoConnectOnLaunch.key, b)), true);
         EXPECT_NE(repo->getBool(settings::kAutoConnectOnLaunch.key), true);
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh store object with a secret left in the clear, so the first
    // secret operation has to wait for the move to secure storage.
    seed(std::string(settings::kAccessToken.key) + "::a::gone", std::string("plain"));
    open();
    wait(AccountSlots(*repo).switchActiveSlot(b));
    wait(repo->setBool(repo->scopedKeyFor(settings::kAutoConnectOnLaunch.key, c), true));
    auto task = tc.start();
    auto switched = AccountSlots(*repo).switchActiveSlot(legacy);
    wait(std::move(task));
    wait(std::move(switched));
    tc.check();
  }
}

TEST_F(AccountSlotsTest, DeviceIdIsPerSlot) {
  const auto ids = makeSlots({"", ""});
  wait(AccountSlots(*repo).setDeviceId(42));
  EXPECT_EQ(AccountSlots(*repo).getDeviceId(), 42);
  wait(AccountSlots(*repo).switchActiveSlot(ids[0]));
  EXPECT_FALSE(AccountSlots(*repo).getDeviceId());
}

}  // namespace
}  // namespace ql
