// The file-server settings block's view-model and its relay picker over
// recording controllers and the stand-in account service.

#include "app/core/fileshare/file_server_controllers.h"
#include "app/features/file_server/server_access_rules.h"
#include "tests/app/features/file_server/file_server_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using Calls = std::vector<FakeFileServerControl::Call>;

TEST_F(FileServerBlockTest, APortThatIsNoPortKeepsTheOldOneAndStillSaves) {
  configure([](FileServerState& s) { s.config.port = 8080; });
  struct Case {
    const char* port;
    std::optional<int> stored;
  };
  const Case cases[] = {
      {"0", std::nullopt}, {"65536", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {" 9090 ", 9090}};
  for (const Case& c : cases) {
    fake().clearCalls();
    model().setUsernameField("quilvpn");
    model().setPasswordField("secret");
    model().setPortField(c.port);
    EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsSaved"}) << c.port;
    EXPECT_EQ(fake().callsOf("setCredentials"), (Calls{{"setCredentials", {"quilvpn", "secret"}}})) << c.port;
    if (c.stored) {
      EXPECT_EQ(fake().callsOf("setPort"), (Calls{{"setPort", {std::to_string(*c.stored)}}})) << c.port;
    } else {
      EXPECT_EQ(fake().count("setPort"), 0) << c.port;
    }
  }
  EXPECT_EQ(fake().state().config.port, 9090);
}

TEST_F(FileServerBlockTest, CredentialsAreRequiredAndOnlyTheUserNameIsTrimmed) {
  model().setUsernameField("  ");
  model().setPasswordField("secret");
  EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsCredsRequired"});
  model().setUsernameField("user");
  model().setPasswordField("");
  EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsCredsRequired"});
  EXPECT_EQ(fake().count("setCredentials"), 0);

  model().setUsernameField("  user  ");
  model().setPasswordField(" pass word ");
  EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsSaved"});
  EXPECT_EQ(fake().callsOf("setCredentials"), (Calls{{"setCredentials", {"user", " pass word "}}}));
}

TEST_F(FileServerBlockTest, ASignedInSlotTellsItsAccountTheNewPassword) {
  fake::StoredAccount& account = signedIn();
  spinUntil([&] { return container().accounts().activeAccount().state().isReady(); });
  model();
  spinUntil([&] { return model().hasDevice(); });
  model().setUsernameField("quilvpn");
  model().setPasswordField("n3w-pass");
  EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsSaved"});
  EXPECT_EQ(account.fsPassword, std::optional<QString>("n3w-pass"));
}

TEST_F(FileServerBlockTest, ASlotWithoutAnAccountKeepsItsPasswordToItself) {
  spinUntil([&] { return container().accounts().activeAccount().state().isReady(); });
  model().setUsernameField("quilvpn");
  model().setPasswordField("local-only");
  EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsSaved"});
  EXPECT_EQ(requestsTo("/fs-settings"), 0);
  EXPECT_EQ(fake().state().config.password, "local-only");
}

TEST_F(FileServerBlockTest, TheServiceDownStillSavesLocally) {
  signedIn();
  spinUntil([&] { return container().accounts().activeAccount().state().isReady(); });
  model();
  service_.setBehaviour(0, fake::AccountServiceStandIn::Behaviour::Refuse);
  service_.setBehaviour(1, fake::AccountServiceStandIn::Behaviour::Refuse);
  model().setUsernameField("quilvpn");
  model().setPasswordField("offline");
  EXPECT_EQ(run([&] { model().saveCredentials(); }), QStringList{"fsSaved"});
  EXPECT_EQ(fake().state().config.password, "offline");
}

TEST_F(FileServerBlockTest, AGeneratedPasswordShowsButIsNotInForceUntilSaved) {
  configure([](FileServerState& s) { s.config.password = "old"; });
  EXPECT_TRUE(model().passwordHidden());
  EXPECT_EQ(model().passwordField(), "old");
  model().generatePassword();
  EXPECT_FALSE(model().passwordHidden());
  EXPECT_EQ(model().passwordField().size(), 16);
  EXPECT_NE(model().passwordField(), "old");
  EXPECT_EQ(fake().state().config.password, "old");
  EXPECT_EQ(fake().count("setCredentials"), 0);
}

TEST_F(FileServerBlockTest, TheAccessSwitchNeedsAFolderAndAPasswordUnlessItCanStop) {
  configure([](FileServerState& s) {
    s.config.rootPath = "/data";
    s.config.password = "";
  });
  EXPECT_FALSE(model().accessSwitchEnabled());
  configure([](FileServerState& s) { s.running = true; });
  EXPECT_TRUE(model().accessSwitchEnabled());
  configure([](FileServerState& s) {
    s.running = false;
    s.config.password = "p";
  });
  EXPECT_TRUE(model().accessSwitchEnabled());
}

TEST_F(FileServerBlockTest, AStoredAutoOffThatIsNoChoiceShowsAlwaysOn) {
  configure([](FileServerState& s) { s.config.remoteAutoOffMinutes = 45; });
  EXPECT_EQ(model().autoOffChoice(), 0);
  EXPECT_EQ(fake().state().config.remoteAutoOffMinutes, 45);
}

TEST_F(FileServerBlockTest, PickingAFolder) {
  fake().conflictingRoots["/home/u/Other"] = "/home/u/Other/Share";
  picked_ = std::nullopt;
  EXPECT_EQ(run([&] { model().pickFolder(); }), QStringList{});
  picked_ = "content://com.android/tree/x";
  EXPECT_EQ(run([&] { model().pickFolder(); }), QStringList{"fsPickNotDirect"});
  EXPECT_EQ(fake().count("setRoot"), 0);

  picked_ = "/home/u/Other";
  const QStringList said = run([&] { model().pickFolder(); });
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said.front().contains("/home/u/Other/Share")) << said.front().toStdString();
  EXPECT_NE(fake().state().config.rootPath, "/home/u/Other");

  picked_ = "/home/u/Mine";
  EXPECT_EQ(run([&] { model().pickFolder(); }), QStringList{});
  EXPECT_EQ(fake().state().config.rootPath, "/home/u/Mine");
}

TEST_F(FileServerBlockTest, AddressActionsCarryTheCredentialsExceptPlainCopy) {
  configure([](FileServerState& s) {
    s.config.username = "quilvpn";
    s.config.password = "a b";
  });
  model().copyText("http://192.168.1.5:8080");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://192.168.1.5:8080");
  model().shareAddress("http://192.168.1.5:8080");
  ASSERT_EQ(shared_.size(), 1u);
  EXPECT_EQ(shared_[0].first, "http://quilvpn:a%20b@192.168.1.5:8080");
  EXPECT_EQ(shared_[0].second, "Quillon Link remote access");
}

TEST_F(FileServerBlockTest, TheAccountCheckRunsWhenTheAccountChangesNotOnRedraws) {
  signedIn();
  model();
  spinUntil([&] { return fake().count("applyAccountToFileServer") > 0; });
  const int checks = fake().count("applyAccountToFileServer");
  // The check's own publications (and any other) redraw the block only.
  for (int i = 0; i < 5; ++i) configure([i](FileServerState& s) { s.boundPort = 8000 + i; });
  spinTurns(20);
  EXPECT_EQ(fake().count("applyAccountToFileServer"), checks);
  container().accounts().invalidateActiveAccount();
  spinUntil([&] { return fake().count("applyAccountToFileServer") > checks; });
}

TEST_F(FileServerBlockTest, StartUpSetsAFolderStartsTheSharesAndStoresTheServicesRelays) {
  service_.store().fsRelays = nlohmann::json::array({{{"host", "r1.example:8443"}, {"region", "eu"}, {"weight", 1}}});
  model().attach(nullptr);
  spinUntil([&] { return fake().count("setFsRelays") > 0; });
  EXPECT_EQ(fake().callsOf("setFsRelays"), (Calls{{"setFsRelays", {"r1.example:8443"}}}));
  EXPECT_EQ(fake().count("ensureDefaultRoot"), 1);
  EXPECT_EQ(fake().count("syncShares"), 1);
}

// ---- The relay picker ----

class RelayPickerTest : public FileServerBlockTest {
 protected:
  RelayPickerTest() {
    fake().relays = {"r1.example:8443", "r2.example:8443"};
    fake().preferredRelay = "r1.example:8443";
  }
  RelayPickerModel& picker() { return model().relayPickerModel(); }
  // The picker's choice, waited for; what it said.
  QStringList choose(const std::function<void()>& action) {
    QSignalSpy said(model().screen(), &ScreenChannel::messageRequested);
    QSignalSpy finished(&picker(), &RelayPickerModel::choiceFinished);
    action();
    spinUntil([&] { return finished.count() > 0; });
    QStringList out;
    for (const auto& args : said) out << args.at(0).toString();
    return out;
  }
};

TEST_F(RelayPickerTest, AManualChoiceIsStoredSentAndReported) {
  fake::StoredAccount& account = signedIn();
  picker().show();
  EXPECT_TRUE(picker().isOpen());
  EXPECT_EQ(picker().hosts(), (QStringList{"r1.example:8443", "r2.example:8443"}));
  EXPECT_EQ(picker().selected(), "r1.example:8443");
  EXPECT_EQ(choose([&] { picker().choose("r2.example:8443"); }), QStringList{"Server saved: r2.example:8443"});
  EXPECT_EQ(fake().preferredRelay, "r2.example:8443");
  EXPECT_EQ(account.preferredFsRelay, std::optional<QString>("r2.example:8443"));
  EXPECT_FALSE(picker().isOpen());
}

TEST_F(RelayPickerTest, AHostTheSlotDoesNotListIsNeitherStoredNorReported) {
  fake::StoredAccount& account = signedIn();
  picker().show();
  EXPECT_EQ(choose([&] { picker().choose("gone.example:8443"); }), QStringList{});
  EXPECT_EQ(fake().preferredRelay, "r1.example:8443");
  EXPECT_FALSE(account.preferredFsRelay.has_value());
  EXPECT_EQ(requestsTo("/fs-settings"), 0);
  EXPECT_TRUE(picker().isOpen());
}

TEST_F(RelayPickerTest, WhenNoRelayAnswersTheFirstIsPreferredAndReported) {
  fake().preferredRelay = "";
  picker().show();
  EXPECT_EQ(choose([&] { picker().detectAutomatically(); }), QStringList{"Server saved: r1.example:8443"});
  EXPECT_EQ(fake().preferredRelay, "r1.example:8443");
  EXPECT_FALSE(picker().detecting());
}

TEST_F(RelayPickerTest, DismissedWhileMeasuringTheResultIsStoredSilently) {
  fake().fastestRelay = "r2.example:8443";
  picker().show();
  const QStringList said = choose([&] {
    picker().detectAutomatically();
    EXPECT_TRUE(picker().detecting());
    picker().dismiss();
  });
  EXPECT_EQ(said, QStringList{});
  EXPECT_EQ(fake().preferredRelay, "r2.example:8443");
  EXPECT_FALSE(picker().detecting());
}

}  // namespace
}  // namespace ql::test
