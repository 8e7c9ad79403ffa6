// The folder share sheet and the links panel over a recording controller
// that maps folders to shares as the real one does: which folder counts as
// the root, what the view-only switch controls, opening, renewing and
// closing a link, the links below a folder, and the two views under Xvfb.

#include "app/features/file_server/folder_share_models.h"
#include "tests/app/features/file_server/file_server_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

const std::string kRoot = "/home/user/Quillon Link";

FolderShare shareOf(const char* id, const char* name, const char* subpath, bool readOnly = true) {
  return {id, name, subpath, std::string("tok-") + id, true, readOnly};
}

QStringList labelsOf(const QVariantList& links) {
  QStringList out;
  for (const QVariant& l : links) out << l.toMap().value("label").toString();
  return out;
}

class FolderShareSheetTest : public FileServerBlockTest {
 protected:
  FolderShareSheetTest() {
    configure([](FileServerState& s) {
      s.config.rootPath = kRoot;
      s.running = true;
      s.config.remoteEnabled = true;
      s.remoteRelayHost = "relay.example:8443";
    });
  }

  // The root's own link, Photos (writable), Photos/2024 and the sibling
  // Photos2, all connected but Photos2.
  void seedShares() {
    configure([](FileServerState& s) {
      s.shares = {shareOf("p2", "Photos2", "Photos2"), shareOf("p24", "2024", "Photos/2024"),
                  shareOf("root", "Quillon Link", ""), shareOf("ph", "Photos", "Photos", false)};
      for (const char* id : {"root", "ph", "p24"}) s.shareStatus[id] = {true, "relay.example:8443"};
    });
  }

  FolderShareSheetModel& sheet(const std::string& path) {
    sheet_ = std::make_unique<FolderShareSheetModel>(
        *fileServers_, QString::fromStdString(path),
        [this](const QString& text, const QString& subject) { shared_.emplace_back(text, subject); });
    return *sheet_;
  }

  FolderShareLinksModel& links() {
    if (!links_) {
      links_ = std::make_unique<FolderShareLinksModel>(
          *fileServers_, [this](const QString& text, const QString& subject) { shared_.emplace_back(text, subject); });
    }
    return *links_;
  }

  // Runs `action` and waits until `model` says it ended; what was said.
  QStringList runOn(ShareLinkActions& model, const std::function<void()>& action) {
    QSignalSpy said(model.screen(), &ScreenChannel::messageRequested);
    QSignalSpy finished(&model, &ShareLinkActions::actionFinished);
    action();
    spinUntil([&] { return finished.count() > 0; });
    QStringList out;
    for (const auto& args : said)
      out << (args.at(1).toString().isEmpty() ? args.at(0).toString() : args.at(1).toString());
    return out;
  }

  std::unique_ptr<ViewHarness> showPanel(int width, int height = 800) {
    auto h = std::make_unique<ViewHarness>(QSize(width, height));
    h->setViewModel("vm", &links());
    const QByteArray qml =
        "import QtQuick\nimport Quillon.Ui\nimport Quillon.FileServer\n"
        "Item {\n"
        "  id: page\n"
        "  Component.onCompleted: vm.attach(page)\n"
        "  ShareLinksPanel { x: 16; y: 16; width: Math.min(parent.width - 32, Theme.readingWidth); model: vm }\n"
        "  ScreenOutlet { objectName: \"pageSnackBar\"; channel: vm.screen }\n"
        "}\n";
    EXPECT_TRUE(h->loadQml(qml)) << h->errors().join('\n').toStdString();
    h->settle();
    return h;
  }

  // The sheet of `path` opened the way the browser opens it; null when it
  // did not open.
  QObject* openSheet(ViewHarness& h, const std::string& path) {
    links().openSheet(QString::fromStdString(path));
    QObject* found = nullptr;
    if (!h.waitFor([&] { return (found = h.findObject("folderShareSheet")) && found->property("opened").toBool(); }))
      return nullptr;
    h.settle();
    return found;
  }

  // An object of the open sheet (the panel under it has link views too).
  static QObject* inSheet(QObject* sheet, const char* name) { return findNamedObject(sheet, name); }

  std::unique_ptr<FolderShareSheetModel> sheet_;
  std::unique_ptr<FolderShareLinksModel> links_;
};

TEST_F(FolderShareSheetTest, WhatTheSheetShowsForEachFolder) {
  seedShares();
  configure([](FileServerState& s) { s.config.readOnly = true; });
  const struct {
    const char* name;
    std::string path;
    bool isRoot;
    QString title;
    bool hasShare;
    bool showReadOnly;
    bool readOnly;
    QStringList below;
  } cases[] = {
      // The root's switch is the server's flag (on), not its link's (off).
      {"the root", kRoot, true, "My folder", true, true, true, {"📁 Photos", "📁 Photos/2024", "📁 Photos2"}},
      {"the root with a trailing separator",
       kRoot + "/",
       true,
       "My folder",
       true,
       true,
       true,
       {"📁 Photos", "📁 Photos/2024", "📁 Photos2"}},
      {"the root with doubled separators",
       "/home//user/Quillon Link//",
       true,
       "My folder",
       true,
       true,
       true,
       {"📁 Photos", "📁 Photos/2024", "📁 Photos2"}},
      {"the root in other letter case", "/home/user/quillon link", false, "quillon link", false, false, false, {}},
      {"a shared folder with one below", kRoot + "/Photos", false, "Photos", true, true, false, {"📁 Photos/2024"}},
      {"the sibling with a longer name", kRoot + "/Photos2", false, "Photos2", true, true, true, {}},
      {"a folder without a link", kRoot + "/Docs", false, "Docs", false, false, false, {}},
      {"a folder outside the root", "/home/user/Other", false, "Other", false, false, false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FolderShareSheetModel& m = sheet(k.path);
    EXPECT_EQ(m.isRoot(), k.isRoot);
    EXPECT_EQ(m.title(), k.title);
    EXPECT_EQ(m.hasShare(), k.hasShare);
    EXPECT_EQ(m.showReadOnly(), k.showReadOnly);
    EXPECT_EQ(m.readOnly(), k.readOnly);
    EXPECT_EQ(labelsOf(m.below()), k.below);
    EXPECT_TRUE(m.hint().startsWith(k.isRoot ? "The main folder is already accessible" : "This folder isn"))
        << m.hint().toStdString();
  }
}

TEST_F(FolderShareSheetTest, TheSwitchControlsTheServerAtTheRootAndTheLinkElsewhere) {
  seedShares();
  const struct {
    const char* name;
    std::string path;
    bool value;
    std::vector<FakeFileServerControl::Call> calls;
  } cases[] = {
      {"the root, with a link of its own", kRoot, true, {{"setReadOnly", {"true"}}}},
      {"the root, by a trailing separator", kRoot + "/", false, {{"setReadOnly", {"false"}}}},
      {"a shared folder", kRoot + "/Photos", true, {{"setFolderShareReadOnly", {"ph", "true"}}}},
      {"a folder without a link", kRoot + "/Docs", false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FolderShareSheetModel& m = sheet(k.path);
    fake().clearCalls();
    runOn(m, [&] { m.setReadOnly(k.value); });
    EXPECT_EQ(fake().calls(), k.calls);
  }
}

TEST_F(FolderShareSheetTest, OpeningALinkShowsItOrTheControllersError) {
  FolderShareSheetModel& m = sheet(kRoot + "/Photos/2024");
  QSignalSpy changed(&m, &ShareLinkActions::changed);
  EXPECT_EQ(runOn(m, [&] { m.openLink(); }), QStringList{});
  EXPECT_GT(changed.count(), 0);
  ASSERT_TRUE(m.hasShare());
  EXPECT_TRUE(m.showReadOnly());
  EXPECT_TRUE(m.readOnly());  // a new link is view-only
  const QVariantMap link = m.link();
  EXPECT_EQ(link.value("label").toString(), "📁 Photos/2024");
  EXPECT_EQ(link.value("qrTitle").toString(), "2024");
  // Not connected yet: no address is offered.
  EXPECT_FALSE(link.value("connected").toBool());

  // Outside the root the controller refuses and says why.
  FolderShareSheetModel& outside = sheet("/home/user/Other");
  EXPECT_EQ(runOn(outside, [&] { outside.openLink(); }), QStringList{"Папка должна быть внутри основной папки"});
  EXPECT_FALSE(outside.hasShare());
  EXPECT_EQ(fake().state().shares.size(), 1u);
}

TEST_F(FolderShareSheetTest, ALinkIsConnectedOnlyWithItsAgentAndAToken) {
  const struct {
    const char* name;
    std::optional<bool> agentConnected;
    std::string token;
    bool connected;
    QString address;
  } cases[] = {
      {"no status yet", std::nullopt, "tok", false, "https://relay.example:8443/fs/tok/"},
      {"agent not connected", false, "tok", false, "https://relay.example:8443/fs/tok/"},
      {"agent connected", true, "tok", true, "https://relay.example:8443/fs/tok/"},
      {"connected without a token", true, "", false, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FileServerState s = fake().state();
    FolderShare share = shareOf("a", "2024", "Photos/2024");
    share.token = k.token;
    s.shareStatus.clear();
    if (k.agentConnected) s.shareStatus["a"] = {*k.agentConnected, "relay.example:8443"};
    const QVariantMap e = shareLinkEntry(s, share, "2024", "My folder");
    EXPECT_EQ(e.value("connected").toBool(), k.connected);
    EXPECT_EQ(e.value("address").toString(), k.address);
    EXPECT_EQ(e.value("label").toString(), "📁 Photos/2024");
  }
  const QVariantMap root =
      shareLinkEntry(fake().state(), shareOf("r", "Quillon Link", ""), "Quillon Link", "My folder");
  EXPECT_EQ(root.value("label").toString(), "📁 My folder");
}

TEST_F(FolderShareSheetTest, ALinkIsHandedOnWithoutTheServersCredentials) {
  seedShares();
  configure([](FileServerState& s) {
    s.config.username = "quilvpn";
    s.config.password = "s3cret";
  });
  FolderShareSheetModel& m = sheet(kRoot + "/Photos");
  const QString address = m.link().value("address").toString();
  ASSERT_FALSE(address.isEmpty());
  QSignalSpy said(m.screen(), &ScreenChannel::messageRequested);
  m.copyAddress(address);
  ASSERT_EQ(said.count(), 1);
  EXPECT_EQ(said.at(0).at(1).toString(), "premiumCopied");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
  m.shareAddress(address);
  ASSERT_EQ(shared_.size(), 1u);
  EXPECT_EQ(shared_[0].first, address);
  EXPECT_EQ(shared_[0].second, "Quillon Link remote access");
  EXPECT_FALSE(shared_[0].first.contains("s3cret"));
}

TEST_F(FolderShareSheetTest, ThePanelListsEveryLinkAndStopsOneByFolder) {
  EXPECT_EQ(links().links(), QVariantList{});
  seedShares();
  EXPECT_EQ(labelsOf(links().links()), (QStringList{"📁 My folder", "📁 Photos", "📁 Photos/2024", "📁 Photos2"}));
  EXPECT_TRUE(links().isShared(QString::fromStdString(kRoot + "/Photos/")));
  EXPECT_FALSE(links().isShared(QString::fromStdString(kRoot + "/photos")));

  EXPECT_EQ(runOn(links(), [&] { links().stopSharing(QString::fromStdString(kRoot + "/Photos")); }),
            QStringList{"fsLinkClose"});
  EXPECT_EQ(fake().callsOf("removeFolderShare"),
            (std::vector<FakeFileServerControl::Call>{{"removeFolderShare", {"ph"}}}));
  EXPECT_EQ(labelsOf(links().links()), (QStringList{"📁 My folder", "📁 Photos/2024", "📁 Photos2"}));

  // A folder without a link: nothing is closed, nothing said.
  EXPECT_EQ(runOn(links(), [&] { links().stopSharing(QString::fromStdString(kRoot + "/Docs")); }), QStringList{});
  EXPECT_EQ(fake().count("removeFolderShare"), 1);
}

// A share list that cannot be stored: every change says so, and the sheet
// is ready for the next action instead of staying busy.
TEST_F(FolderShareSheetTest, AChangeThatCannotBeStoredIsSaidAndEndsTheWait) {
  seedShares();
  fake().shareStoreFails = true;
  struct Case {
    const char* name;
    std::string folder;
    std::function<void(FolderShareSheetModel&)> act;
  };
  const Case cases[] = {
      {"open", kRoot + "/Docs", [](FolderShareSheetModel& m) { m.openLink(); }},
      {"view-only", kRoot + "/Photos", [](FolderShareSheetModel& m) { m.setReadOnly(true); }},
      {"close", kRoot + "/Photos", [](FolderShareSheetModel& m) { m.closeLink(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderShareSheetModel& m = sheet(c.folder);
    QSignalSpy closed(&m, &FolderShareSheetModel::finished);
    EXPECT_EQ(runOn(m, [&] { c.act(m); }), QStringList{"fsOpFailedGeneric"});
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(closed.count(), 0);
  }
  EXPECT_EQ(runOn(links(), [&] { links().stopSharing(QString::fromStdString(kRoot + "/Photos")); }),
            QStringList{"fsOpFailedGeneric"});
}

class FolderShareViewTest : public FolderShareSheetTest, public ::testing::WithParamInterface<int> {};

TEST_P(FolderShareViewTest, ThePanelAtTheRoot) {
  const int width = GetParam();
  {
    auto h = showPanel(width);
    EXPECT_FALSE(h->findObject("shareLinksPanel")->property("visible").toBool());
  }
  seedShares();
  auto h = showPanel(width);
  EXPECT_TRUE(h->findObject("shareLinksPanel")->property("visible").toBool());
  h->click(h->find("tileHeader"));
  h->settle();
  h->savePng("fileserver", QStringLiteral("share_links_panel_%1").arg(width));
}

TEST_P(FolderShareViewTest, TheSheetOfAFolderWithoutALinkOpensOne) {
  const int width = GetParam();
  auto h = showPanel(width, 900);
  QObject* opened = openSheet(*h, kRoot + "/Docs");
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(inSheet(opened, "shareReadOnlySwitch")->property("visible").toBool());
  EXPECT_TRUE(inSheet(opened, "shareOpenButton")->property("visible").toBool());
  h->savePng("fileserver", QStringLiteral("share_sheet_not_shared_%1").arg(width));

  h->click(qobject_cast<QQuickItem*>(inSheet(opened, "shareOpenButton")));
  ASSERT_TRUE(h->waitFor([&] { return fake().shareForPath(kRoot + "/Docs").has_value(); }));
  h->settle();
  EXPECT_FALSE(inSheet(opened, "shareOpenButton")->property("visible").toBool());
  EXPECT_TRUE(inSheet(opened, "shareReadOnlySwitch")->property("visible").toBool());
  EXPECT_TRUE(inSheet(opened, "shareLinkConnecting")->property("visible").toBool());
  h->savePng("fileserver", QStringLiteral("share_sheet_connecting_%1").arg(width));
  QMetaObject::invokeMethod(opened, "close");
  ASSERT_TRUE(h->waitFor([&] { return !h->findObject("folderShareSheet"); }));
}

TEST_P(FolderShareViewTest, TheRootsSheetWithItsLinkAndTheLinksBelow) {
  const int width = GetParam();
  seedShares();
  auto h = showPanel(width, 1100);
  QObject* opened = openSheet(*h, kRoot);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(inSheet(opened, "shareSheetTitle")->property("text").toString(), "My folder");
  EXPECT_TRUE(inSheet(opened, "shareLinkAddress")->property("visible").toBool());
  EXPECT_TRUE(inSheet(opened, "shareBelowTile")->property("visible").toBool());
  QQuickItem* belowHeader = nullptr;
  for (QObject* o : opened->findChildren<QObject*>("tileHeader")) belowHeader = qobject_cast<QQuickItem*>(o);
  ASSERT_NE(belowHeader, nullptr);
  h->click(belowHeader);
  h->settle();
  h->savePng("fileserver", QStringLiteral("share_sheet_root_%1").arg(width));
  QMetaObject::invokeMethod(opened, "close");
  ASSERT_TRUE(h->waitFor([&] { return !h->findObject("folderShareSheet"); }));
}

TEST_P(FolderShareViewTest, RenewingALinkAsksFirst) {
  const int width = GetParam();
  seedShares();
  auto h = showPanel(width, 900);
  QObject* opened = openSheet(*h, kRoot + "/Photos");
  ASSERT_NE(opened, nullptr);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    h->click(qobject_cast<QQuickItem*>(inSheet(opened, "shareRefreshButton")));
    QObject* question = nullptr;
    ASSERT_TRUE(h->waitFor(
        [&] { return (question = h->findObject("shareRefreshQuestion")) && question->property("opened").toBool(); }));
    h->settle();
    if (yes) h->savePng("fileserver", QStringLiteral("share_sheet_refresh_question_%1").arg(width));
    bool gone = false;
    QObject::connect(question, &QObject::destroyed, [&gone] { gone = true; });
    QMetaObject::invokeMethod(question, "answer", Q_ARG(QVariant, yes));
    ASSERT_TRUE(h->waitFor([&] { return gone; }));
    h->settle();
  }
  EXPECT_EQ(fake().callsOf("regenerateFolderShareToken"),
            (std::vector<FakeFileServerControl::Call>{{"regenerateFolderShareToken", {"ph"}}}));
  EXPECT_EQ(inSheet(opened, "shareLinkAddress")->property("text").toString(),
            "https://relay.example:8443/fs/tok-ph-new/");
  QMetaObject::invokeMethod(opened, "close");
  ASSERT_TRUE(h->waitFor([&] { return !h->findObject("folderShareSheet"); }));
}

TEST_P(FolderShareViewTest, ClosingAccessClosesTheSheet) {
  const int width = GetParam();
  seedShares();
  auto h = showPanel(width, 900);
  QSignalSpy ended(&links(), &ShareLinkActions::actionFinished);
  QObject* opened = openSheet(*h, kRoot + "/Photos");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(inSheet(opened, "shareReadOnlySwitch")->property("visible").toBool());
  EXPECT_FALSE(inSheet(opened, "shareReadOnlySwitch")->property("switchedOn").toBool());
  h->savePng("fileserver", QStringLiteral("share_sheet_shared_%1").arg(width));
  h->click(qobject_cast<QQuickItem*>(inSheet(opened, "shareCloseButton")));
  ASSERT_TRUE(h->waitFor([&] { return ended.count() > 0; }));
  EXPECT_FALSE(fake().shareForPath(kRoot + "/Photos").has_value());
  EXPECT_TRUE(fake().shareForPath(kRoot + "/Photos/2024").has_value());
  ASSERT_TRUE(h->waitFor([&] { return !h->findObject("folderShareSheet"); }));
}

INSTANTIATE_TEST_SUITE_P(Widths, FolderShareViewTest, ::testing::Values(719, 1100));

}  // namespace
}  // namespace ql::test
