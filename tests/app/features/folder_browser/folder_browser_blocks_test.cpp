// The folder browser's root and trash over a real state container: the
// access panel and the share links at the root, a folder's share sheet from
// its menu, the trash's tile
// and its selection bar (restore, delete for good) inside the trash. PNGs
// of each in <build>/test-artifacts/browser/ at a narrow and a wide window.
#include "app/features/file_server/folder_share_models.h"
#include "app/features/file_server/remote_access_block_model.h"
#include "app/features/folder_browser/folder_browser_model.h"
#include "tests/app/features/file_server/file_server_fixture.h"
#include "tests/app/features/folder_browser/temp_tree.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {
namespace {

const char kArea[] = "browser";

class FolderBrowserBlocksTest : public FileServerBlockTest, public ::testing::WithParamInterface<int> {
 protected:
  FolderBrowserBlocksTest() {
    tree_.folder("Photos");
    tree_.file("notes.txt", "n");
    tree_.folder("Корзина");
    tree_.file("Корзина/old~20260101-120000.txt", "o");
    configure([this](FileServerState& s) {
      s.config.rootPath = tree_.root();
      s.config.username = "quilvpn";
      s.config.password = "secret";
      s.running = true;
      s.lanUrls = {"http://192.168.1.10:8080"};
    });
  }

  std::unique_ptr<FolderBrowserModel> browser(bool withLinks = false) {
    FolderBrowserDeps deps;
    if (withLinks) deps.shareLinks = new FolderShareLinksModel(*fileServers_, [](const QString&, const QString&) {});
    deps.servers = fileServers_.get();
    deps.showHidden = &showHidden_;
    deps.resetTick = &resetTick_;
    deps.gridView = &grid_;
    deps.accessBlock =
        new RemoteAccessBlockModel(*fileServers_, container().accounts(), [](const QString&, const QString&) {});
    return std::make_unique<FolderBrowserModel>(deps);
  }

  std::unique_ptr<ViewHarness> show(FolderBrowserModel& model) {
    auto h = std::make_unique<ViewHarness>(QSize(GetParam(), 720));
    h->setViewModel("vm", &model);
    EXPECT_TRUE(h->loadQml("import Quillon.FolderBrowser\nFolderBrowserPage { viewModel: vm }"))
        << h->errors().join('\n').toStdString();
    EXPECT_TRUE(h->waitFor([&] { return model.appliedReloads() >= 1; }));
    h->settle();
    return h;
  }

  static bool shown(ViewHarness& h, const char* name) {
    auto* item = h.find(QString::fromLatin1(name));
    return item != nullptr && item->isVisible();
  }

  QString name(const char* state) const { return QStringLiteral("%1-%2").arg(QLatin1String(state)).arg(GetParam()); }

  TempTree tree_;
  Observable<bool> showHidden_{false};
  Observable<int> resetTick_{0};
  Observable<bool> grid_{true};
};

TEST_P(FolderBrowserBlocksTest, TheRootShowsTheAccessPanelAndTheTrashItsTile) {
  auto model = browser();
  auto h = show(*model);
  EXPECT_TRUE(shown(*h, "remoteFolderAccessBlock"));
  EXPECT_NE(h->findObject("fbShareLinksSlot"), nullptr);
  // The panel carries the trash's tile itself; the page adds none.
  EXPECT_FALSE(h->findObject("fbTrashTileSlot")->property("active").toBool());
  // The tiles come after the panel.
  QQuickItem* block = h->find("remoteFolderAccessBlock");
  QQuickItem* photos = h->find("fbTile_Photos");
  ASSERT_NE(photos, nullptr);
  EXPECT_GE(photos->mapToScene(QPointF()).y(), block->mapToScene(QPointF(0, block->height())).y());
  h->savePng(kArea, name("browser-root-blocks"));

  model->openDir(QString::fromStdString(tree_.path("Корзина")));
  ASSERT_TRUE(h->waitFor([&] { return model->inTrash() && model->appliedReloads() >= 2; }));
  h->settle();
  EXPECT_TRUE(h->findObject("fbTrashTileSlot")->property("active").toBool());
  EXPECT_TRUE(shown(*h, "trashTile"));
  EXPECT_FALSE(shown(*h, "remoteFolderAccessBlock"));
  h->savePng(kArea, name("browser-trash"));

  // The trash's selection bar: restore and delete for good only.
  model->toggleSelected(QString::fromStdString(tree_.path("Корзина/old~20260101-120000.txt")));
  h->settle();
  EXPECT_TRUE(shown(*h, "fbRestoreSelected"));
  EXPECT_TRUE(shown(*h, "fbDeleteForeverSelected"));
  EXPECT_FALSE(shown(*h, "fbSelectionActions"));
  h->savePng(kArea, name("browser-trash-selection"));
}

// The links panel lists the root's links, a shared folder's tile says so,
// and a folder's "share" entry opens its sheet over the browser.
TEST_P(FolderBrowserBlocksTest, TheRootListsItsLinksAndAFoldersMenuOpensItsSheet) {
  const std::string photos = tree_.path("Photos");
  configure([](FileServerState& s) {
    s.config.remoteEnabled = true;
    s.remoteRelayHost = "relay.example:8443";
    s.shares = {{"ph", "Photos", "Photos", "tok-ph", true, true}};
    s.shareStatus["ph"] = {true, "relay.example:8443"};
  });
  auto model = browser(true);
  auto h = show(*model);
  ASSERT_NE(model->shareLinks(), nullptr);
  EXPECT_TRUE(model->isDirShared(QString::fromStdString(photos)));
  EXPECT_FALSE(model->isDirShared(QString::fromStdString(tree_.path("Корзина"))));
  ASSERT_TRUE(h->waitFor([&] { return shown(*h, "shareLinksPanel"); }));
  EXPECT_TRUE(shown(*h, "shareLinksTile"));
  h->savePng(kArea, name("browser-root-links"));

  emit model->shareSheetRequested(QString::fromStdString(photos));
  ASSERT_TRUE(h->waitFor([&] {
    QObject* sheet = h->findObject("folderShareSheet");
    return sheet != nullptr && sheet->property("opened").toBool();
  }));
  h->settle();
  QObject* title = h->findObject("shareSheetTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->property("text").toString().contains("Photos"))
      << title->property("text").toString().toStdString();
  h->savePng(kArea, name("browser-share-sheet"));
}

INSTANTIATE_TEST_SUITE_P(Widths, FolderBrowserBlocksTest, ::testing::Values(719, 1100));

}  // namespace
}  // namespace ql::test
