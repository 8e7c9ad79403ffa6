// The plain folder browser and the destination picker as the user sees
// them, under Xvfb when it runs: object checks, and a PNG of each state in
// <build>/test-artifacts/browser/ at a narrow and a wide window.
#include "app/core/fileshare/file_server_controllers.h"
#include "app/features/folder_browser/folder_browser_model.h"
#include "app/features/folder_browser/share_pick_folder_model.h"
#include "app/ui/kit/awaited_dialog.h"
#include "tests/app/features/folder_browser/temp_tree.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/loop_turns.h"
#include "tests/support/recording_notes.h"
#include "tests/support/ui/drag_out.h"
#include "tests/support/ui/view_harness.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ql {
namespace {

using test::FakeFileServerControl;
using test::TempTree;
using test::ViewHarness;

const char kArea[] = "browser";

class FolderBrowserPageTest : public ::testing::TestWithParam<int> {
 protected:
  FolderBrowserPageTest()
      : servers_([](const std::string& slotId) { return std::make_unique<FakeFileServerControl>(slotId); },
                 activeSlot_) {
    tree_.folder("Documents");
    tree_.folder("Photos");
    tree_.folder("Photos/2025");
    tree_.folder("Photos/Trips");
    tree_.folder("Корзина");
    tree_.file("notes.txt", std::string(1536, 'n'));
    tree_.file("report.pdf", std::string(250'000, 'r'));
    tree_.file(".hidden");
    auto& fake = static_cast<FakeFileServerControl&>(servers_.active());
    FileServerState s = fake.state();
    s.config.rootPath = tree_.root();
    fake.setState(s);

    FolderBrowserDeps deps;
    deps.servers = &servers_;
    deps.showHidden = &showHidden_;
    deps.resetTick = &resetTick_;
    deps.back = &back_;
    deps.timers = &timers_;
    deps.notes = &notes_;
    deps.gridView = &grid_;
    deps.setGridView = [this](bool grid) { grid_.set(grid); };
    deps.opener = &opener_;
    model_ = std::make_unique<FolderBrowserModel>(deps);
  }

  std::unique_ptr<ViewHarness> page() {
    auto h = std::make_unique<ViewHarness>(QSize(GetParam(), 720));
    h->setViewModel("vm", model_.get());
    EXPECT_TRUE(h->loadQml("import Quillon.FolderBrowser\nFolderBrowserPage { viewModel: vm }"))
        << h->errors().join('\n').toStdString();
    EXPECT_TRUE(h->waitFor([&] { return model_->appliedReloads() >= 1; }));
    h->settle();
    return h;
  }

  QString name(const char* state) const { return QStringLiteral("%1-%2").arg(QLatin1String(state)).arg(GetParam()); }

  TempTree tree_;
  Observable<std::string> activeSlot_{std::string("s1")};
  FileServerControllers servers_;
  Observable<bool> showHidden_{false};
  Observable<int> resetTick_{0};
  // Rows unless a test switches to tiles.
  Observable<bool> grid_{false};
  test::RecordingSystemOpener opener_;
  std::function<bool()> back_;
  ManualClock clock_;
  ManualTimerSource timers_{clock_};
  test::RecordingNotes notes_;
  std::unique_ptr<FolderBrowserModel> model_;
};

TEST_P(FolderBrowserPageTest, ThePlainListingAndItsEmptyFolder) {
  auto h = page();
  ASSERT_NE(h->find("fbRow_Documents"), nullptr);
  ASSERT_NE(h->find("fbRow_notes.txt"), nullptr);
  EXPECT_EQ(h->find("fbRow_.hidden"), nullptr);
  EXPECT_EQ(h->find("appBarTitle")->property("text").toString(), QStringLiteral("My folder"));
  // The trash is the last row.
  const QVariantList rows = model_->entries();
  EXPECT_EQ(rows.back().toMap().value("name").toString(), QStringLiteral("Корзина"));
  h->savePng(kArea, name("browser-root"));

  h->click(h->find("fbRow_Documents"));
  ASSERT_TRUE(h->waitFor([&] { return model_->appliedReloads() >= 2 && !model_->atRoot(); }));
  h->settle();
  EXPECT_TRUE(h->find("fbEmptyState")->isVisible());
  EXPECT_EQ(h->find("appBarTitle")->property("text").toString(), QStringLiteral("Documents"));
  h->savePng(kArea, name("browser-empty-folder"));

  model_->toggleSelected(QString::fromStdString(tree_.path("Documents")));
  h->click(h->find("backButton"));
  ASSERT_TRUE(h->waitFor([&] { return model_->selectedPaths().isEmpty(); }));
  EXPECT_FALSE(model_->atRoot());  // Back ended the selection only
}

TEST_P(FolderBrowserPageTest, DeleteOnTheListingAsksOnlyWithASelection) {
  auto h = page();
  h->view().setFocus();
  h->find("fbList")->forceActiveFocus();
  QObject* confirm = h->findObject("fbConfirm");
  ASSERT_NE(confirm, nullptr);

  // Nothing selected: the key is not the listing's and nothing opens.
  QTest::keyClick(h->view().quickWindow(), Qt::Key_Delete);
  h->settle();
  EXPECT_FALSE(confirm->property("opened").toBool());

  model_->toggleSelected(QString::fromStdString(tree_.path("notes.txt")));
  h->settle();
  // In selection mode a click selects instead of opening.
  h->click(h->find("fbRow_Photos"));
  ASSERT_TRUE(h->waitFor([&] { return model_->selectedPaths().size() == 2; }));
  EXPECT_TRUE(model_->atRoot());
  QTest::keyClick(h->view().quickWindow(), Qt::Key_F8);
  ASSERT_TRUE(h->waitFor([&] { return confirm->property("opened").toBool(); }));
  h->settle();
  h->savePng(kArea, name("browser-delete-key"));
}

TEST_P(FolderBrowserPageTest, TheSelectionBarAndTheDestinationPicker) {
  auto h = page();
  model_->toggleSelected(QString::fromStdString(tree_.path("notes.txt")));
  model_->toggleSelected(QString::fromStdString(tree_.path("report.pdf")));
  h->settle();
  // The selection's bar: its count, and the actions menu for two entries.
  EXPECT_EQ(h->find("appBarTitle")->property("text").toString(), QStringLiteral("2"));
  ASSERT_TRUE(h->find("fbSelectionActions")->isVisible());
  EXPECT_FALSE(h->find("fbViewToggle")->isVisible());
  h->savePng(kArea, name("browser-selection"));
  h->click(h->find("fbSelectionActions"));
  ASSERT_TRUE(h->waitFor([&] { return h->findObject("fbSelectionMenu")->property("opened").toBool(); }));
  h->settle();
  QStringList shown;
  for (const char* value : {"copy", "move", "rename", "link", "share", "delete"}) {
    QQuickItem* item = h->find(QStringLiteral("fbMenu_%1").arg(QLatin1String(value)));
    if (item != nullptr && item->isVisible()) shown << item->property("text").toString();
  }
  EXPECT_EQ(shown, (QStringList{"Copy", "Move to…", "Share", "Delete"}));
  h->savePng(kArea, name("browser-selection-menu"));

  h->click(h->find("fbMenu_move"));
  QObject* pickerObject = h->findObject("sharePickFolderPage");
  ASSERT_NE(pickerObject, nullptr);
  auto* picker = qvariant_cast<SharePickFolderModel*>(pickerObject->property("viewModel"));
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(h->waitFor([&] { return !picker->loading(); }));
  h->settle();
  EXPECT_EQ(picker->folders(), (QStringList{"Documents", "Photos", "Корзина"}));
  EXPECT_EQ(h->find("sharePickSubtitle")->property("text").toString(), QStringLiteral("2 items · My folder"));
  EXPECT_EQ(h->find("sharePickSave")->property("text").toString(), QStringLiteral("Move here"));
  h->savePng(kArea, name("picker-root"));

  h->click(h->find("sharePickRow_Photos"));
  ASSERT_TRUE(h->waitFor([&] { return !picker->loading() && picker->folders().size() == 2; }));
  h->settle();
  EXPECT_EQ(h->find("sharePickSubtitle")->property("text").toString(), QStringLiteral("2 items · My folder / Photos"));
  h->savePng(kArea, name("picker-subfolder"));

  h->click(h->find("sharePickRow_2025"));
  ASSERT_TRUE(h->waitFor([&] { return !picker->loading() && picker->dir().endsWith("2025"); }));
  h->settle();
  EXPECT_TRUE(h->find("sharePickEmpty")->isVisible());
  h->savePng(kArea, name("picker-empty"));

  // The back arrow goes up, never above the root; the button answers.
  h->click(h->find("sharePickBack"));
  ASSERT_TRUE(h->waitFor([&] { return picker->dir().endsWith("Photos") && !picker->loading(); }));
  h->click(h->find("sharePickSave"));
  ASSERT_TRUE(h->waitFor([&] { return model_->selectedPaths().isEmpty(); }));
  ASSERT_TRUE(h->waitFor([&] { return tree_.exists("Photos/notes.txt") && tree_.exists("Photos/report.pdf"); }));
}

// The home screen asks for the folder of items shared from other programs
// by awaiting the picker with askDialog: a chosen folder is its answer, a
// close at the root is none.
TEST_P(FolderBrowserPageTest, ThePickerAwaitedFromCpp) {
  auto h = std::make_unique<ViewHarness>(QSize(GetParam(), 720));
  ASSERT_TRUE(h->loadQml("import QtQuick\nItem { anchors.fill: parent }")) << h->errors().join('\n').toStdString();
  const QUrl url(QStringLiteral("qrc:/Quillon/FolderBrowser/SharePickFolderPage.qml"));
  const QVariantMap props{{"rootPath", QString::fromStdString(tree_.root())}, {"itemCount", 3}, {"showHidden", false}};
  std::optional<std::optional<QVariant>> answer;
  auto asking = [](QQuickItem* over, QUrl component, QVariantMap p,
                   std::optional<std::optional<QVariant>>* out) -> QCoro::Task<void> {
    *out = co_await askDialog(over, std::move(component), std::move(p));
  };
  auto task = asking(h->root(), url, props, &answer);
  ASSERT_TRUE(h->waitFor([&] { return h->find("sharePickRow_Documents") != nullptr; }));
  h->settle();
  EXPECT_EQ(h->find("sharePickSubtitle")->property("text").toString(), QStringLiteral("3 items · My folder"));
  EXPECT_EQ(h->find("sharePickSave")->property("text").toString(), QStringLiteral("Save here"));
  h->savePng(kArea, name("picker-shared-items"));
  h->click(h->find("sharePickRow_Documents"));
  ASSERT_TRUE(h->waitFor([&] { return h->find("sharePickEmpty") && h->find("sharePickEmpty")->isVisible(); }));
  h->click(h->find("sharePickSave"));
  ASSERT_TRUE(h->waitFor([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->toString().toStdString(), tree_.path("Documents"));

  answer.reset();
  auto closing = asking(h->root(), url, props, &answer);
  ASSERT_TRUE(h->waitFor([&] { return h->find("sharePickBack") != nullptr && h->find("sharePickBack")->isVisible(); }));
  h->settle();
  h->click(h->find("sharePickBack"));
  ASSERT_TRUE(h->waitFor([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
}

TEST_P(FolderBrowserPageTest, TheAddSheetOffersItsSevenEntriesInOrder) {
  auto h = page();
  QQuickItem* add = h->find("fbAddButton");
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->isVisible());
  h->click(add);
  const char* keys[] = {"newfolder", "file", "paste", "photo", "urllink", "textnote", "voice"};
  ASSERT_TRUE(h->waitFor([&] {
    QQuickItem* last = h->find("fbAdd_voice");
    return last != nullptr && last->isVisible();
  }));
  h->restMouse();  // no row under the pointer in the picture
  h->settle();
  qreal above = -1;
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    QQuickItem* entry = h->find(QStringLiteral("fbAdd_%1").arg(QLatin1String(key)));
    ASSERT_NE(entry, nullptr);
    const qreal y = entry->mapToScene(QPointF(0, 0)).y();
    EXPECT_GT(y, above);
    above = y;
  }
  EXPECT_EQ(h->find("fbAdd_photo")->property("title").toString(), QStringLiteral("Camera"));
  h->savePng(kArea, name("browser-capture-sheet"));

  // A new folder is named in the page's prompt, in the folder shown.
  h->click(h->find("fbAdd_newfolder"));
  ASSERT_TRUE(h->waitFor([&] {
    QObject* prompt = h->findObject("fbNamePrompt");
    return prompt != nullptr && prompt->property("visible").toBool();
  }));
}

// Drag events as another program's drag delivers them to the window.
bool dropOnto(ViewHarness& h, const QMimeData& data) {
  const QPoint at(h.view().width() / 2, h.view().height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&h.view(), &enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&h.view(), &move);
  const bool accepted = move.isAccepted();
  if (accepted) {
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&h.view(), &drop);
  } else {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&h.view(), &leave);
  }
  return accepted;
}

TEST_P(FolderBrowserPageTest, FilesDroppedFromAnotherProgramAreCopiedInInOrder) {
  TempTree elsewhere;
  elsewhere.folder("a");
  elsewhere.folder("b c");
  elsewhere.file("a/same.txt", "first");
  elsewhere.file("b c/same.txt", "second");
  auto h = page();
  ASSERT_TRUE(h->view().acceptDrops());

  // Only text: refused, nothing copied.
  QMimeData text;
  text.setText(QStringLiteral("just words"));
  EXPECT_FALSE(dropOnto(*h, text));

  // Files among a web address and text: the files only, in the order given,
  // the second under a free name.
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(QString::fromStdString(elsewhere.path("a/same.txt"))),
                 QUrl(QStringLiteral("https://example.com/x")),
                 QUrl::fromLocalFile(QString::fromStdString(elsewhere.path("b c/same.txt")))});
  mixed.setText(QStringLiteral("also words"));
  EXPECT_TRUE(dropOnto(*h, mixed));
  ASSERT_TRUE(h->waitFor([&] { return tree_.exists("same (2).txt"); }));
  EXPECT_EQ(tree_.read("same.txt"), "first");
  EXPECT_EQ(tree_.read("same (2).txt"), "second");
  EXPECT_TRUE(elsewhere.exists("a/same.txt"));  // copied, never moved
  // The highlight went with the drop.
  EXPECT_FALSE(h->find("fileDropHighlight")->isVisible());
}

// A tile dragged by the mouse out of the window reaches another program as
// the file's address, as a copy; the file stays.
TEST_P(FolderBrowserPageTest, ATileDraggedOutGivesAnotherProgramItsFile) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the test's own X server (Xvfb)";
  grid_.set(true);
  QProcess receiver;
  receiver.setProcessChannelMode(QProcess::SeparateChannels);
  // Below the browser's window on the 1280x1024 screen.
  receiver.start(QStringLiteral(QL_BIN_DIR "/drop_receiver"),
                 {QStringLiteral("100"), QStringLiteral("760"), QStringLiteral("300"), QStringLiteral("220")});
  ASSERT_TRUE(receiver.waitForStarted());
  test::ProcessLines said(receiver);
  auto h = page();
  h->view().move(0, 0);
  ASSERT_TRUE(h->waitFor([&] { return said.read().contains(QStringLiteral("ready")); }));
  QQuickItem* tile = h->find("fbTile_notes.txt");
  ASSERT_NE(tile, nullptr);
  const QPointF centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2));

  QProcess pointer;
  test::dragWithPointer(pointer, h->view().mapToGlobal(centre.toPoint()), QPoint(250, 870));
  ASSERT_TRUE(pointer.waitForStarted());
  ASSERT_TRUE(h->waitFor([&] { return said.read().contains(QStringLiteral("done")); }, 60000))
      << said.read().join('\n').toStdString() << receiver.readAllStandardError().toStdString();
  h->waitFor([&] { return pointer.state() == QProcess::NotRunning; });
  const QStringList lines = said.read();
  const QString notes = QString::fromStdString(tree_.path("notes.txt"));
  EXPECT_TRUE(lines.contains(QStringLiteral("url ") + QString::fromLatin1(QUrl::fromLocalFile(notes).toEncoded())))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("actions ") + QString::number(int(Qt::CopyAction))))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(tree_.exists("notes.txt"));
  // A drag is no tap: nothing was opened or selected.
  EXPECT_FALSE(model_->selectionMode());
  EXPECT_TRUE(opener_.opened.isEmpty());
  receiver.waitForFinished(10000);
}

// Window points of an item: its centre, or a point given in its own
// coordinates.
QPoint at(QQuickItem* item, QPointF local) { return item->mapToScene(local).toPoint(); }
QPoint centre(QQuickItem* item) { return at(item, QPointF(item->width() / 2, item->height() / 2)); }
QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

bool opened(ViewHarness& h, const char* menu) {
  QObject* m = h.findObject(QString::fromLatin1(menu));
  return m != nullptr && m->property("opened").toBool();
}

QStringList shownItems(ViewHarness& h, std::initializer_list<const char*> values) {
  QStringList out;
  for (const char* value : values) {
    QQuickItem* item = h.find(QStringLiteral("fbMenu_%1").arg(QLatin1String(value)));
    if (item != nullptr && item->isVisible()) out << QString::fromLatin1(value);
  }
  return out;
}

// The tiles by mouse: a click opens, a Control-click opens in the system's
// program, a right click and the tile's own button open the entry's menu,
// whose share-link item goes to the links' owner.
TEST_P(FolderBrowserPageTest, TilesByMouse) {
  grid_.set(true);
  auto h = page();
  QQuickItem* docs = h->find("fbTile_Documents");
  ASSERT_NE(docs, nullptr);
  ASSERT_NE(h->find("fbGrid"), nullptr);
  for (const char* name : {"fbTile_Documents", "fbTile_notes.txt", "fbTile_Корзина"}) {
    QQuickItem* body = h->find(QString::fromUtf8(name))->findChild<QQuickItem*>("fbTileBody");
    ASSERT_NE(body, nullptr);
    EXPECT_LE(body->width(), 130.0) << name;
    EXPECT_GT(body->width(), 90.0) << name;
  }
  EXPECT_EQ(h->find("fbViewToggle")->property("tip").toString(), QStringLiteral("List"));
  h->savePng(kArea, name("browser-grid"));

  // Control-click: the system's program, nothing selected.
  QQuickItem* notes = h->find("fbTile_notes.txt");
  QTest::mouseClick(&h->view(), Qt::LeftButton, Qt::ControlModifier, centre(notes));
  ASSERT_TRUE(h->waitFor([&] { return !opener_.opened.isEmpty(); }));
  EXPECT_EQ(opener_.opened, QStringList{QString::fromStdString(tree_.path("notes.txt"))});
  EXPECT_FALSE(model_->selectionMode());

  // A right click: the entry's menu of a file at the pointer.
  QQuickItem* pdf = h->find("fbTile_report.pdf");
  QTest::mouseClick(&h->view(), Qt::RightButton, Qt::NoModifier, centre(pdf));
  ASSERT_TRUE(h->waitFor([&] { return opened(*h, "fbEntryMenu"); }));
  h->settle();
  EXPECT_EQ(shownItems(*h, {"restore", "sysopen", "share", "unshare", "size", "copy", "move", "rename", "delete"}),
            (QStringList{"sysopen", "size", "copy", "move", "rename", "delete"}));
  EXPECT_EQ(h->find("fbMenu_move")->property("text").toString(), QStringLiteral("Move to…"));
  h->savePng(kArea, name("browser-entry-menu"));
  QTest::keyClick(h->view().quickWindow(), Qt::Key_Escape);
  ASSERT_TRUE(h->waitFor([&] { return !opened(*h, "fbEntryMenu"); }));

  // A right click below the tiles: the empty area's menu.
  const QRectF grid = sceneRect(h->find("fbGrid"));
  QTest::mouseClick(&h->view(), Qt::RightButton, Qt::NoModifier,
                    QPoint(int(grid.center().x()), int(grid.bottom()) - 40));
  ASSERT_TRUE(h->waitFor([&] { return opened(*h, "fbEmptyAreaMenu"); }));
  h->settle();
  EXPECT_EQ(shownItems(*h, {"paste", "newfolder", "sysopen"}), (QStringList{"paste", "newfolder"}));
  h->savePng(kArea, name("browser-empty-area-menu"));
  QTest::keyClick(h->view().quickWindow(), Qt::Key_Escape);
  ASSERT_TRUE(h->waitFor([&] { return !opened(*h, "fbEmptyAreaMenu"); }));

  // The folder's own button: its share-link item asks for the sheet.
  QSignalSpy sheets(model_.get(), &FolderBrowserModel::shareSheetRequested);
  h->click(docs->findChild<QQuickItem*>("fbTileMenu"));
  ASSERT_TRUE(h->waitFor([&] { return opened(*h, "fbEntryMenu"); }));
  h->settle();
  h->click(h->find("fbMenu_share"));
  ASSERT_TRUE(h->waitFor([&] { return sheets.count() == 1; }));
  EXPECT_EQ(sheets.at(0).at(0).toString(), QString::fromStdString(tree_.path("Documents")));

  // A plain click opens the folder; the switch flips to rows and back.
  h->settle();
  h->click(h->find("fbTile_Photos"));
  ASSERT_TRUE(h->waitFor([&] { return model_->appliedReloads() >= 2 && !model_->atRoot(); }));
  h->settle();
  ASSERT_NE(h->find("fbTile_2025"), nullptr);
  h->click(h->find("fbViewToggle"));
  ASSERT_TRUE(h->waitFor([&] { return h->find("fbRow_2025") != nullptr; }));
  EXPECT_FALSE(grid_.get());
  EXPECT_EQ(h->find("fbTile_2025"), nullptr);
}

// A long press on a row selects it at once, and the pointer moving on
// paints every row it passes over; the arrows and Enter work the listing.
TEST_P(FolderBrowserPageTest, LongPressSelectsThenPaintsAndKeysMove) {
  auto h = page();
  QQuickItem* docs = h->find("fbRow_Documents");
  QQuickItem* notes = h->find("fbRow_notes.txt");
  ASSERT_NE(docs, nullptr);
  const QPoint from = centre(docs);
  QTest::mousePress(&h->view(), Qt::LeftButton, Qt::NoModifier, from);
  ASSERT_TRUE(h->waitFor([&] { return model_->selectionMode(); }));
  EXPECT_EQ(model_->selectedPaths(), QStringList{QString::fromStdString(tree_.path("Documents"))});
  const QPoint to = centre(notes);
  for (int i = 1; i <= 20; ++i) QTest::mouseMove(&h->view(), from + (to - from) * i / 20, 16);
  h->settle(100);
  EXPECT_EQ(model_->selectedPaths(),
            (QStringList{QString::fromStdString(tree_.path("Documents")), QString::fromStdString(tree_.path("Photos")),
                         QString::fromStdString(tree_.path("notes.txt"))}));
  QTest::mouseRelease(&h->view(), Qt::LeftButton, Qt::NoModifier, to);
  h->restMouse();
  h->settle();
  EXPECT_TRUE(model_->selectionMode());
  EXPECT_EQ(model_->selectedPaths().size(), 3);
  EXPECT_EQ(h->find("appBarTitle")->property("text").toString(), QStringLiteral("3"));
  h->savePng(kArea, name("browser-painted"));

  // Close; then the keys: Down picks the first row, again the second, Enter
  // opens it.
  h->click(h->find("backButton"));
  ASSERT_TRUE(h->waitFor([&] { return !model_->selectionMode(); }));
  h->find("fbBody")->forceActiveFocus();
  QTest::keyClick(h->view().quickWindow(), Qt::Key_Down);
  QTest::keyClick(h->view().quickWindow(), Qt::Key_Down);
  EXPECT_EQ(h->find("fbList")->property("currentIndex").toInt(), 1);
  QTest::keyClick(h->view().quickWindow(), Qt::Key_Return);
  ASSERT_TRUE(h->waitFor([&] { return model_->currentDir().endsWith(QStringLiteral("Photos")); }));
}

// The mouse band over the tiles: one that touches a tile only along its
// edge takes nothing; one that overlaps takes exactly the tiles it covers
// and replaces the selection; the band is drawn while it is dragged.
TEST_P(FolderBrowserPageTest, TheBandSelectsByOverlapOnly) {
  grid_.set(true);
  auto h = page();
  const QRectF docs = sceneRect(h->find("fbTile_Documents")->findChild<QQuickItem*>("fbTileBody"));
  const QRectF photos = sceneRect(h->find("fbTile_Photos")->findChild<QQuickItem*>("fbTileBody"));
  ASSERT_DOUBLE_EQ(docs.top(), photos.top());
  ASSERT_GT(photos.left() - docs.right(), 8.0);  // the gap between them
  // From the gap to the second tile's left edge exactly.
  const QPoint start(int(photos.left()) - 6, int(photos.top()) + 10);
  h->drag(start, QPointF(photos.left() - start.x(), 40), false);
  h->settle(100);
  EXPECT_TRUE(h->find("fbBand")->isVisible());
  EXPECT_TRUE(model_->selectedPaths().isEmpty());
  h->savePng(kArea, name("browser-band-edge"));
  QTest::mouseRelease(&h->view(), Qt::LeftButton, Qt::NoModifier, QPoint(int(photos.left()), start.y() + 40));
  h->restMouse();
  ASSERT_TRUE(h->waitFor([&] { return !model_->selectionMode(); }));
  EXPECT_FALSE(h->find("fbBand")->isVisible());

  // Overlapping by a few pixels: the second tile only.
  h->drag(start, QPointF(photos.left() - start.x() + 4, 40), false);
  h->settle(100);
  EXPECT_EQ(model_->selectedPaths(), QStringList{QString::fromStdString(tree_.path("Photos"))});
  h->savePng(kArea, name("browser-band"));
  QTest::mouseRelease(&h->view(), Qt::LeftButton, Qt::NoModifier, QPoint(int(photos.left()) + 4, start.y() + 40));
  h->restMouse();
  h->settle();
  EXPECT_TRUE(model_->selectionMode());
  h->savePng(kArea, name("browser-grid-selection"));

  // A band started on a tile is no band: the press belongs to the tile.
  h->drag(centre(h->find("fbTile_notes.txt")), QPointF(0, 3));
  h->settle();
  EXPECT_EQ(model_->selectedPaths().size(), 2);  // the click toggled notes.txt in
}

// The bar's actions in Russian, the longest texts, fit beside the title at
// both widths; the tiles below carry the Russian names.
TEST_P(FolderBrowserPageTest, TheBarFitsInRussian) {
  grid_.set(true);
  auto h = std::make_unique<ViewHarness>(QSize(GetParam(), 720), LocaleCode{"ru", {}, {}});
  h->setViewModel("vm", model_.get());
  ASSERT_TRUE(h->loadQml("import Quillon.FolderBrowser\nFolderBrowserPage { viewModel: vm }"))
      << h->errors().join('\n').toStdString();
  ASSERT_TRUE(h->waitFor([&] { return model_->appliedReloads() >= 1; }));
  h->settle();
  QQuickItem* bar = h->find("appBar");
  QQuickItem* actions = h->find("appBarActions");
  QQuickItem* title = h->find("appBarTitle");
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("Моя папка"));
  const QRectF row = sceneRect(actions);
  EXPECT_LE(row.right(), sceneRect(bar).right());
  EXPECT_GE(row.left(), title->mapToScene(QPointF(title->property("implicitWidth").toDouble(), 0)).x());
  h->savePng(kArea, name("browser-grid-ru"));
}

INSTANTIATE_TEST_SUITE_P(Widths, FolderBrowserPageTest, ::testing::Values(719, 1100));

}  // namespace
}  // namespace ql
