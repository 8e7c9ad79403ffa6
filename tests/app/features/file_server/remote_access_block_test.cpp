// The folder browser's access panel and trash tile over recording
// controllers: what shows in each server state, the trash's drop-down and
// size, copy with the credentials, and the one sync request per start.

#include "app/features/file_server/remote_access_block_model.h"
#include "tests/app/features/file_server/file_server_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class RemoteAccessBlockTest : public FileServerBlockTest {
 protected:
  RemoteAccessBlockModel& block() {
    if (!block_) {
      block_ = std::make_unique<RemoteAccessBlockModel>(
          *fileServers_, container().accounts(),
          [this](const QString& text, const QString& subject) { shared_.emplace_back(text, subject); });
    }
    return *block_;
  }
  std::unique_ptr<ViewHarness> show(int width = 719, int height = 700) {
    auto h = std::make_unique<ViewHarness>(QSize(width, height));
    h->setViewModel("vm", &block());
    const QByteArray qml =
        "import QtQuick\nimport Quillon.Ui\nimport Quillon.FileServer\n"
        "Item {\n"
        "  RemoteFolderAccessBlock { x: 16; y: 16; width: Math.min(parent.width - 32, 420); model: vm }\n"
        "}\n";
    EXPECT_TRUE(h->loadQml(qml)) << h->errors().join('\n').toStdString();
    block().attach(h->root());
    h->settle();
    return h;
  }
  bool shown(ViewHarness& h, const char* name) {
    QObject* o = h.findObject(name);
    return o && o->property("visible").toBool();
  }
  void runningOnline() {
    configure([](FileServerState& s) {
      s.config.rootPath = "/home/user/Quillon Link";
      s.config.username = "quilvpn";
      s.config.password = "p@ss word";
      s.config.remoteEnabled = true;
      s.running = true;
      s.lanUrls = {"http://192.168.1.10:8080"};
      s.accountLogin = "user@mail.test";
      s.remoteRelayHost = "relay.example:8443";
    });
  }
  std::unique_ptr<RemoteAccessBlockModel> block_;
};

TEST_F(RemoteAccessBlockTest, AStoppedServerOffersOnlyToOpenAccess) {
  configure([](FileServerState& s) { s.error = "Порт занят"; });
  std::unique_ptr<ViewHarness> h;
  for (int width : {1100, 719}) {
    h = show(width);
    EXPECT_TRUE(shown(*h, "openAccessButton"));
    EXPECT_FALSE(shown(*h, "closeAccessButton"));
    EXPECT_FALSE(shown(*h, "syncSwitch"));
    EXPECT_FALSE(shown(*h, "trashTile"));
    EXPECT_FALSE(h->findObject("internetSwitch")->property("enabled").toBool());
    h->savePng("fileserver", QStringLiteral("access_block_stopped_%1").arg(width));
  }
  h->click(h->find("openAccessButton"));
  spinUntil([&] { return fake().state().running; });
  EXPECT_EQ(fake().count("ensureDefaultRoot"), 1);
}

TEST_F(RemoteAccessBlockTest, TheTrashTileShowsItsSizeAndAKnownRetention) {
  runningOnline();
  ql::test::waitFor(fake().setTrashRetentionDays(7));
  fake().trashSize = 0;
  auto h = show();
  EXPECT_EQ(block().retentionIndex(), 1);  // 3 days
  EXPECT_EQ(h->findObject("trashRetention")->property("displayText").toString(), "3 d.");
  EXPECT_EQ(h->findObject("trashSize")->property("text").toString(), "In trash: 0");
  EXPECT_FALSE(h->findObject("trashEmptyButton")->property("enabled").toBool());
  EXPECT_EQ(fake().trashRetentionDays(), 7);

  fake().trashSize = 1536;
  ql::test::waitFor(fake().refreshTrashSize());
  h->settle();
  EXPECT_EQ(h->findObject("trashSize")->property("text").toString(), "In trash: 1.5 КБ");
  EXPECT_TRUE(h->findObject("trashEmptyButton")->property("enabled").toBool());
  h->savePng("fileserver", "access_block_running_719");
  auto wide = show(1100);
  EXPECT_EQ(wide->findObject("trashSize")->property("text").toString(), "In trash: 1.5 КБ");
  EXPECT_EQ(wide->findObject("trashRetention")->property("displayText").toString(), "3 d.");
  wide->savePng("fileserver", "access_block_running_1100");
}

TEST_F(RemoteAccessBlockTest, SyncingShowsItsProgressAndErrorsTheirActions) {
  runningOnline();
  configure([](FileServerState& s) {
    s.syncing = true;
    s.syncTotalBytes = 1'000'000;
    s.syncDoneBytes = 420'000;
  });
  for (int width : {719, 1100}) {
    auto h = show(width);
    EXPECT_EQ(h->findObject("syncLine")->property("text").toString(), "Syncing… 42%");
    EXPECT_FALSE(h->findObject("syncBar")->property("indeterminate").toBool());
    h->savePng("fileserver", QStringLiteral("access_block_syncing_%1").arg(width));
  }
  configure([](FileServerState& s) {
    s.syncing = false;
    s.syncInfo = SyncInfo::of(SyncInfoKind::deviceNotRecognized);
    s.syncErrors = {"a.txt: refused", "b.txt: refused"};
  });
  std::unique_ptr<ViewHarness> h;
  for (int width : {1100, 719}) {
    h = show(width);
    EXPECT_TRUE(shown(*h, "syncErrorsButton"));
    EXPECT_TRUE(shown(*h, "rescanAllButton"));
    h->savePng("fileserver", QStringLiteral("access_block_sync_errors_%1").arg(width));
    h->click(h->find("syncErrorsButton"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(h->waitFor(
        [&] { return (dialog = h->findObject("syncErrorsDialog")) && dialog->property("opened").toBool(); }));
    h->settle();
    EXPECT_EQ(dialog->property("errors").toStringList(), (QStringList{"a.txt: refused", "b.txt: refused"}));
    h->savePng("fileserver", QStringLiteral("access_block_sync_errors_dialog_%1").arg(width));
    QMetaObject::invokeMethod(dialog, "close");
    h->settle();
  }
  h->click(h->find("rescanAllButton"));
  spinUntil([&] { return fake().count("rescanAll") > 0; });
}

TEST_F(RemoteAccessBlockTest, ChangingThePasswordAsksFirst) {
  runningOnline();
  {
    auto wide = show(1100);
    block().changePassword();
    QObject* dialog = nullptr;
    ASSERT_TRUE(wide->waitFor(
        [&] { return (dialog = wide->findObject("remoteAccessQuestion")) && dialog->property("opened").toBool(); }));
    wide->settle();
    wide->savePng("fileserver", "access_block_change_password_1100");
    QSignalSpy finished(&block(), &RemoteAccessBlockModel::actionFinished);
    QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, false));
    ASSERT_TRUE(spinUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(fake().count("regeneratePassword"), 0);
  }
  auto h = show();
  QSignalSpy said(block().screen(), &ScreenChannel::messageRequested);
  for (bool yes : {false, true}) {
    QSignalSpy finished(&block(), &RemoteAccessBlockModel::actionFinished);
    h->click(h->find("changePasswordButton"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(h->waitFor(
        [&] { return (dialog = h->findObject("remoteAccessQuestion")) && dialog->property("opened").toBool(); }));
    h->settle();
    if (!yes) h->savePng("fileserver", "access_block_change_password_719");
    QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, yes));
    ASSERT_TRUE(spinUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(fake().count("regeneratePassword"), yes ? 1 : 0);
    h->settle();
  }
  ASSERT_EQ(said.count(), 1);
  EXPECT_EQ(said.at(0).at(1).toString(), "fsPasswordChanged");
}

TEST_F(RemoteAccessBlockTest, HowItWorksOpensTheHelpDialog) {
  runningOnline();
  for (int width : {719, 1100}) {
    auto h = show(width, 900);
    ASSERT_TRUE(shown(*h, "howItWorksButton"));
    h->click(h->find("howItWorksButton"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(h->waitFor(
        [&] { return (dialog = h->findObject("howItWorksDialog")) && dialog->property("opened").toBool(); }));
    h->settle();
    h->savePng("fileserver", QStringLiteral("access_block_how_it_works_%1").arg(width));
    h->click(h->find("howItWorksClose"));
    ASSERT_TRUE(h->waitFor([&] { return !dialog->property("visible").toBool(); }));
  }
}

TEST_F(RemoteAccessBlockTest, CopyCarriesTheCredentials) {
  runningOnline();
  block().copyAddress("http://192.168.1.10:8080");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://quilvpn:p%40ss%20word@192.168.1.10:8080");
  block().shareAddress("http://192.168.1.10:8080");
  ASSERT_EQ(shared_.size(), 1u);
  EXPECT_EQ(shared_[0].first, "http://quilvpn:p%40ss%20word@192.168.1.10:8080");
}

TEST_F(RemoteAccessBlockTest, OneSyncRequestEachTimeTheServerComesOnline) {
  signedIn();
  block();
  runningOnline();
  spinUntil([&] { return fake().count("syncWithDevices") == 1; });
  for (int i = 0; i < 4; ++i) configure([i](FileServerState& s) { s.syncDoneBytes = i; });
  spinTurns(20);
  EXPECT_EQ(fake().count("syncWithDevices"), 1);
  configure([](FileServerState& s) { s.running = false; });
  configure([](FileServerState& s) { s.running = true; });
  spinUntil([&] { return fake().count("syncWithDevices") == 2; });
  EXPECT_EQ(fake().callsOf("syncWithDevices").back().args.back(), "unforced");
}

}  // namespace
}  // namespace ql::test
