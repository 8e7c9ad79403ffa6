// The settings block and its sheet and dialogs as the user sees them, at
// the two widths the screens are checked at.

#include "tests/app/features/file_server/file_server_fixture.h"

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
  auto h = show(719);
  h->click(h->find("fsGeneratePassword"));
  h->settle();
  EXPECT_EQ(h->findObject("fsPasswordField")->property("text").toString(), model().passwordField());
  EXPECT_EQ(h->findObject("fsPasswordField")->property("echoMode").toInt(), 0);
  h->savePng("fileserver", "block_generated_password_719");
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

}  // namespace
}  // namespace ql::test
