// The settings block and its sheet and dialogs as the user sees them, at
// the two widths the screens are checked at.

#include "tests/app/core/fileserver/webdav_fixture.h"
#include "tests/app/features/file_server/file_server_fixture.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class FileServerBlockViewTest : public FileServerBlockTest {
 protected:
  std::unique_ptr<ViewHarness> show(int width, int height = 1900) {
    auto h = std::make_unique<ViewHarness>(QSize(width, height));
    h->setViewModel("vm", &model());
    const QByteArray qml =
        "import QtQuick\nimport Quillon.Ui\nimport Quillon.FileServer\n"
        "Item {\n"
        "  FileServerContent { x: 16; y: 8; width: Math.min(parent.width - 32, Theme.readingWidth); model: vm }\n"
        "  ScreenOutlet { objectName: \"blockSnackBar\"; channel: vm.screen }\n"
        "}\n";
    EXPECT_TRUE(h->loadQml(qml)) << h->errors().join('\n').toStdString();
    model().attach(h->root());
    h->settle();
    return h;
  }

  bool shown(ViewHarness& h, const char* name) {
    QObject* o = h.findObject(name);
    return o && o->property("visible").toBool();
  }

  void running(int lanCount) {
    configure([lanCount](FileServerState& s) {
      s.config.rootPath = "/home/user/Quillon Link";
      s.config.username = "quilvpn";
      s.config.password = "s3cret pass";
      s.config.remoteEnabled = true;
      s.running = true;
      s.boundPort = 8080;
      s.lanUrls.clear();
      for (int i = 0; i < lanCount; ++i) s.lanUrls.push_back("http://192.168.1." + std::to_string(10 + i) + ":8080");
      s.accountLogin = "user@mail.test";
      s.remoteRelayHost = "relay.example:8443";
    });
  }
};

TEST_F(FileServerBlockViewTest, StoppedServerShowsNoAddresses) {
  for (int width : {719, 1100}) {
    auto h = show(width);
    EXPECT_FALSE(shown(*h, "fsLanCard"));
    EXPECT_FALSE(shown(*h, "fsRemoteCard"));
    EXPECT_FALSE(shown(*h, "fsRelayRow"));
    EXPECT_FALSE(h->findObject("fsRemoteSwitch")->property("enabled").toBool());
    h->savePng("fileserver", QStringLiteral("block_stopped_%1").arg(width));
  }
}

TEST_F(FileServerBlockViewTest, RunningWithOneAddressAndRemoteAccess) {
  running(1);
  fake().preferredRelay = "relay.example:8443";
  for (int width : {719, 1100}) {
    auto h = show(width);
    EXPECT_TRUE(shown(*h, "fsLanCard"));
    EXPECT_FALSE(shown(*h, "fsLanTile"));
    EXPECT_TRUE(shown(*h, "fsRemoteCard"));
    EXPECT_TRUE(shown(*h, "fsRelayRow"));
    EXPECT_FALSE(shown(*h, "fsRelayUnreachableBanner"));
    EXPECT_EQ(h->findObject("fsRelayHost")->property("text").toString(), "relay.example:8443");
    h->savePng("fileserver", QStringLiteral("block_running_%1").arg(width));
  }
}

TEST_F(FileServerBlockViewTest, SeveralAddressesAndAnUnreachableRelay) {
  running(3);
  configure([](FileServerState& s) { s.relayUnreachableHost = "relay.example:8443"; });
  for (int width : {719, 1100}) {
    auto h = show(width, 2200);
    EXPECT_FALSE(shown(*h, "fsLanCard"));
    EXPECT_TRUE(shown(*h, "fsLanTile"));
    EXPECT_TRUE(shown(*h, "fsRelayUnreachableBanner"));
    h->click(h->find("fsLanMore"));
    h->settle();
    h->savePng("fileserver", QStringLiteral("block_several_addresses_unreachable_%1").arg(width));
  }
}

TEST_F(FileServerBlockViewTest, TheRelayPickerSheet) {
  running(1);
  fake().relays = {"relay.example:8443", "r2.example:8443", "r3.example:8443"};
  fake().preferredRelay = "r2.example:8443";
  for (int width : {719, 1100}) {
    auto h = show(width, 900);
    model().openRelayPicker();
    ASSERT_TRUE(h->waitFor([&] {
      QObject* sheet = h->findObject("relayPickerSheet");
      return sheet && sheet->property("opened").toBool();
    }));
    h->settle();
    EXPECT_TRUE(h->findObject("relayRow_r2.example:8443")->property("checked").toBool());
    h->savePng("fileserver", QStringLiteral("relay_picker_%1").arg(width));
    model().relayPickerModel().dismiss();
    h->settle();
  }
}

TEST_F(FileServerBlockViewTest, TheGeneratedPasswordIsShown) {
  running(1);
  for (int width : {719, 1100}) {
    auto h = show(width);
    h->click(h->find("fsGeneratePassword"));
    h->settle();
    EXPECT_EQ(h->findObject("fsPasswordField")->property("text").toString(), model().passwordField());
    EXPECT_EQ(h->findObject("fsPasswordField")->property("echoMode").toInt(), 0);
    h->savePng("fileserver", QStringLiteral("block_generated_password_%1").arg(width));
  }
}

TEST_F(FileServerBlockViewTest, TheQrDialogCarriesTheCredentials) {
  running(1);
  for (int width : {719, 1100}) {
    auto h = show(width, 1000);
    model().showQr("http://192.168.1.10:8080");
    QObject* dialog = nullptr;
    ASSERT_TRUE(
        h->waitFor([&] { return (dialog = h->findObject("qrDialog")) && dialog->property("opened").toBool(); }));
    h->settle();
    h->savePng("fileserver", QStringLiteral("connection_qr_%1").arg(width));
    QMetaObject::invokeMethod(dialog, "close");
    h->settle();
  }
}

TEST_F(FileServerBlockViewTest, RenamingThisDeviceInTheAccount) {
  signedIn();
  service_.store().devices["slot-a"].name = "Old laptop";
  container().accounts().invalidateActiveAccount();
  running(1);
  std::unique_ptr<ViewHarness> h;
  QObject* dialog = nullptr;
  for (int width : {1100, 719}) {
    h = show(width, 1000);
    ASSERT_TRUE(h->waitFor([&] { return model().hasDevice() && model().deviceName() == "Old laptop"; }));
    h->settle();
    EXPECT_TRUE(shown(*h, "fsThisDeviceCard"));

    // Unchanged: nothing is sent.
    bool firstGone = false;
    QStringList said = run([&] {
      model().renameDevice();
      ASSERT_TRUE(
          h->waitFor([&] { return (dialog = h->findObject("renameDialog")) && dialog->property("opened").toBool(); }));
      h->settle();
      h->savePng("fileserver", QStringLiteral("rename_device_%1").arg(width));
      // Watched by its own signal while it surely lives: once answered it is
      // deleted on a later loop turn, so a pointer taken after the answer may
      // already dangle.
      QObject::connect(dialog, &QObject::destroyed, [&firstGone] { firstGone = true; });
      QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, QStringLiteral(" Old laptop ")));
    });
    EXPECT_EQ(said, QStringList{});
    EXPECT_EQ(requestsTo("/devices/"), 0);
    ASSERT_TRUE(h->waitFor([&] { return firstGone; }));
  }

  QStringList said = run([&] {
    model().renameDevice();
    ASSERT_TRUE(
        h->waitFor([&] { return (dialog = h->findObject("renameDialog")) && dialog->property("opened").toBool(); }));
    QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, QStringLiteral("  Work PC  ")));
  });
  EXPECT_EQ(said, QStringList{"fsSaved"});
  EXPECT_EQ(service_.store().devices["slot-a"].name, "Work PC");
  ASSERT_TRUE(h->waitFor([&] { return model().deviceName() == "Work PC"; }));
}

// The project's own file server on loopback: the QR of its connection card,
// read by a real scanner, holds credentials that curl logs in with.
TEST_F(FileServerBlockViewTest, TheConnectionQrLogsIntoTheRealServer) {
  WebDavServe server;
  ASSERT_GT(server.port(), 0);
  const QString address = server.url("/");
  configure([&](FileServerState& s) {
    s.config.rootPath = server.root().toStdString();
    s.config.username = "u";
    s.config.password = "pw:1";
    s.running = true;
    s.boundPort = server.port();
    s.lanUrls = {address.toStdString()};
  });
  auto h = show(719, 1000);
  model().showQr(address);
  QObject* dialog = nullptr;
  ASSERT_TRUE(h->waitFor([&] { return (dialog = h->findObject("qrDialog")) && dialog->property("opened").toBool(); }));
  h->settle();
  const QString png = h->savePng("fileserver", "connection_qr_real_server");
  const QString scanned = scanQrPng(png);
  // The colon of the password is encoded, so the address parses back.
  EXPECT_EQ(scanned, QStringLiteral("http://u:pw%3A1@127.0.0.1:%1/").arg(server.port()));
  const QUrl url(scanned, QUrl::StrictMode);
  ASSERT_TRUE(url.isValid()) << scanned.toStdString();
  EXPECT_EQ(url.userName(), "u");
  EXPECT_EQ(url.password(), "pw:1");

  const QString login = url.userName() + ":" + url.password();
  EXPECT_EQ(server.curl("PROPFIND", "/", {"-H", "Depth: 0"}, login).status, 207);
  EXPECT_EQ(server.curl("PROPFIND", "/", {"-H", "Depth: 0"}, "u:pw").status, 401);
}

}  // namespace
}  // namespace ql::test
