// The remote folder browser's popup over its view-model and a scripted
// server, opened the way the client screen opens it (awaited with
// askDialog): loading, the listing, the selection bar, an empty folder and
// a failed listing, the gallery over it, each saved as a PNG at 719 and 1100 px in
// <build>/test-artifacts/webdav/.
#include "app/core/webdav_client/webdav_connection.h"
#include "app/features/webdav_client/webdav_browse_model.h"
#include "app/ui/kit/awaited_dialog.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/support/coro_wait.h"
#include "tests/support/dav/scripted_server.h"
#include "tests/support/loop_turns.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace ql {
namespace {

using test::ScriptedRequest;
using test::ScriptedServer;
using test::ViewHarness;

// Runs the remote folder browser against a local scripted WebDAV server and checks what its popup
// shows and which requests and openings follow. The fixture's open() picks the server's answer,
// starts the view-model's first listing, and then shows the popup from a coroutine that sets a
// flag when the dialog ends. The server reads the chosen answer anew for each request, so a test
// can change it halfway. Teardown takes the view away first, waits for that flag, and only then
// drops the view-model.
const char kArea[] = "webdav";

// Builds one multistatus entry. A folder is marked by the collection element and carries no
// length, so its size argument is ignored. The href goes in unescaped, so callers pass it already
// percent-encoded, as in Holiday%20photos.
QByteArray row(const QByteArray& href, bool dir, qint64 size) {
  QByteArray out = "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>";
  out += dir ? QByteArray("<d:resourcetype><d:collection/></d:resourcetype>")
             : "<d:resourcetype/><d:getcontentlength>" + QByteArray::number(size) + "</d:getcontentlength>";
  out += "<d:getlastmodified>Tue, 15 Dec 2026 09:30:00 GMT</d:getlastmodified>";
  return out + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// Puts the folder itself ahead of its children, as a WebDAV server does when asked for a folder's
// contents. The browser leaves that entry out, so row 0 is the first child, and an empty folder is
// an answer with this one entry alone.
QByteArray listingOf(const QByteArray& self, const QList<QByteArray>& rows) {
  QByteArray body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + row(self, true, 0);
  for (const QByteArray& r : rows) body += r;
  body += "</d:multistatus>";
  return ScriptedServer::answer(207, body, "Content-Type: application/xml\r\n");
}

// Silent gives the server no answer to send, which keeps a listing loading for as long as a test
// looks at it.
enum class Answer { Silent, Listing, Empty, Failure };

// The parameter is the window width in pixels; the height is fixed at 720.
class WebDavBrowseScreenTest : public ::testing::TestWithParam<int> {
 protected:
  // The handler captures the fixture and looks at answer_ when a request arrives, not when the
  // server is created. The request's own target is used as the folder's href, so the self entry
  // matches whichever folder was asked for.
  void SetUp() override {
    server_ = std::make_unique<ScriptedServer>([this](const ScriptedRequest& r) -> std::optional<QByteArray> {
      switch (answer_) {
        case Answer::Silent:
          return std::nullopt;
        case Answer::Empty:
          return listingOf(r.target, {});
        case Answer::Failure:
          return ScriptedServer::answer(500);
        case Answer::Listing:
          break;
      }
      return listingOf(r.target, {row("/dav/Documents/", true, 0), row("/dav/Holiday%20photos/", true, 0),
                                  row("/dav/beach.jpg", false, 2411724), row("/dav/clip.mp4", false, 73400320),
                                  row("/dav/report.pdf", false, 1536), row("/dav/notes.txt", false, 120)});
    });
  }
  // The order is needed: the coroutine writes to closed_ when its dialog ends, so it has to finish
  // while the fixture is still alive, and the view-model must outlast the view that shows it. A
  // test that never called open() has no task and nothing to wait for.
  void TearDown() override {
    harness_.reset();
    // The popup went with the view; its wait ends on a later turn.
    if (task_) EXPECT_TRUE(test::spinUntil([&] { return closed_; }));
    model_.reset();
  }

  // The assertions in here end only this function, not the test that called it. The bare Item is
  // the host the popup opens over, standing in for the client screen.
  void open(Answer answer) {
    answer_ = answer;
    harness_ = std::make_unique<ViewHarness>(QSize(GetParam(), 720));
    ASSERT_TRUE(harness_->loadQml("import QtQuick\nItem { anchors.fill: parent }"))
        << harness_->errors().join('\n').toStdString();
    WebDavBrowseDeps deps;
    // Private files go into a temporary directory that is removed with the fixture.
    deps.privateBase = temp_.path();
    deps.downloadsDir = "/home/user/Downloads";
    // Records what would be handed to the system's programs instead of starting them.
    systemOpener_ = std::make_shared<test::RecordingSystemOpener>();
    deps.opener = systemOpener_;
    model_ = std::make_unique<WebDavBrowseModel>(
        WebDavConnection{"c1", "Family NAS", server_->url("/dav/").toStdString(), "u", "p"}, std::move(deps));
    model_->refresh();
    // The lambda captures nothing and takes everything as parameters on purpose: captures would
    // live in the local closure, which is gone once open() returns, while parameters are kept in
    // the coroutine's own frame across the wait.
    auto asking = [](QQuickItem* over, QObject* screen, bool* closed) -> QCoro::Task<void> {
      QVariantMap properties;
      properties.insert(QStringLiteral("screen"), QVariant::fromValue(screen));
      co_await askDialog(over, webDavBrowseScreenUrl(), properties);
      *closed = true;
    };
    // The task is kept in the fixture because the dialog outlives this function; its presence also
    // tells teardown that there is a dialog to wait for.
    task_.emplace(asking(harness_->root(), model_.get(), &closed_));
    ASSERT_TRUE(harness_->waitFor([&] { return harness_->findObject("webDavBrowseScreen") != nullptr; }))
        << harness_->errors().join('\n').toStdString();
    // A silent server never ends the loading state, so waiting for it there would only time out.
    if (answer != Answer::Silent) ASSERT_TRUE(harness_->waitFor([&] { return !model_->loading(); }));
    harness_->settle();
  }
  bool shown(const QString& name) {
    QQuickItem* item = harness_->find(name);
    return item != nullptr && item->isVisible();
  }
  QString textOf(const QString& name) {
    QObject* o = harness_->findObject(name);
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }
  // The width is part of the name, for example browse-loading-719, so that the runs at different
  // widths do not overwrite each other's pictures.
  QString png(const char* state) { return QStringLiteral("browse-%1-%2").arg(state).arg(GetParam()); }

  Answer answer_ = Answer::Listing;
  QTemporaryDir temp_;
  std::unique_ptr<ScriptedServer> server_;
  std::unique_ptr<ViewHarness> harness_;
  std::unique_ptr<WebDavBrowseModel> model_;
  // Held by its base type but set in open() to the recording opener, which is what makes the cast
  // back in the viewer test valid.
  std::shared_ptr<SystemOpener> systemOpener_;
  std::optional<QCoro::Task<void>> task_;
  bool closed_ = false;
};

TEST_P(WebDavBrowseScreenTest, WhileTheListingIsOnItsWay) {
  open(Answer::Silent);
  EXPECT_TRUE(shown("webDavBrowseLoading"));
  EXPECT_FALSE(shown("webDavBrowseList"));
  EXPECT_FALSE(shown("webDavBrowseError"));
  EXPECT_EQ(textOf("webDavBrowseTitle"), "Family NAS");
  harness_->savePng(kArea, png("loading"));
}

TEST_P(WebDavBrowseScreenTest, TheListingThenTheSelectionBar) {
  open(Answer::Listing);
  EXPECT_TRUE(shown("webDavBrowseList"));
  EXPECT_TRUE(shown("webDavRow_0"));
  // Two folders come first, so index 2 is the first file.
  EXPECT_EQ(harness_->findObject("webDavRow_2")->property("title").toString(), "beach.jpg");
  EXPECT_TRUE(shown("webDavBrowseAdd"));
  EXPECT_FALSE(shown("webDavBrowseSave"));
  harness_->savePng(kArea, png("listing"));

  // Kept to compare the pointer after the selection changes; a rebuilt list would give a different
  // item for the same row.
  QQuickItem* beach = harness_->find("webDavRow_2");
  // Selects beach.jpg at index 2 and notes.txt at index 4. The title then shows the count, 2, in
  // place of the connection's name, and clip.mp4 at index 3 between them stays unmarked.
  model_->startSelection(model_->listing()[2].href);
  model_->toggleSelected(model_->listing()[4].href);
  harness_->settle();
  EXPECT_EQ(textOf("webDavBrowseTitle"), "2");
  // The rows stay and mark themselves: a selection change rebuilds nothing.
  EXPECT_EQ(harness_->find("webDavRow_2"), beach);
  EXPECT_TRUE(beach->property("highlighted").toBool());
  EXPECT_FALSE(harness_->find("webDavRow_3")->property("highlighted").toBool());
  EXPECT_TRUE(shown("webDavBrowseSave"));
  EXPECT_TRUE(shown("webDavBrowseDelete"));
  EXPECT_TRUE(shown("webDavBrowseShare"));
  EXPECT_TRUE(harness_->find("webDavBrowseShare")->isEnabled());
  EXPECT_FALSE(shown("webDavBrowseAdd"));
  harness_->savePng(kArea, png("selection"));
  // Folders alone: nothing to share.
  model_->clearSelection();
  // Index 0 is the Documents folder, so the selection holds no file.
  model_->startSelection(model_->listing()[0].href);
  harness_->settle(50);
  EXPECT_FALSE(harness_->find("webDavBrowseShare")->isEnabled());

  // A mouse band from the empty space below the rows selects the rows it
  // crosses and is drawn while the button is down.
  model_->clearSelection();
  harness_->settle(50);
  QQuickItem* list = harness_->find("webDavBrowseList");
  // A point near the lower right corner of the list, 80 px in and 40 px up. The assertion below
  // makes sure it really lies under the last row, as a press on a row would not start from empty
  // space.
  const QPointF below = list->mapToScene(QPointF(list->width() - 80, list->height() - 40));
  QQuickItem* lastRow = harness_->find("webDavRow_5");
  // Ten pixels below the top edge of row 4, so the band reaches into that row but stays clear of
  // row 3.
  const QPointF rowFour = harness_->find("webDavRow_4")->mapToScene(QPointF(0, 10));
  ASSERT_GT(below.y(), lastRow->mapToScene(QPointF(0, lastRow->height())).y());
  // Moves 120 px left and up to the height of row 4, crossing rows 5 and 4. The final false leaves
  // the button down, so the band can be checked and pictured before the release.
  harness_->drag(below, QPointF(-120, rowFour.y() - below.y()), false);
  harness_->settle(50);
  EXPECT_TRUE(shown("webDavBand"));
  EXPECT_EQ(model_->selectedHrefs(), (QStringList{model_->listing()[4].href, model_->listing()[5].href}));
  harness_->savePng(kArea, png("band"));
  // Released exactly where the drag ended, so the release itself does not change what the band
  // covers.
  QTest::mouseRelease(&harness_->view(), Qt::LeftButton, Qt::NoModifier,
                      (below + QPointF(-120, rowFour.y() - below.y())).toPoint());
  harness_->settle(50);
  EXPECT_FALSE(shown("webDavBand"));
  EXPECT_EQ(model_->selectedCount(), 2);

  // Back clears the selection first, then (at the root) closes.
  harness_->click(harness_->find("webDavBrowseBack"));
  ASSERT_TRUE(harness_->waitFor([&] { return !model_->selectionMode(); }));
  harness_->click(harness_->find("webDavBrowseBack"));
  // The flag is set only after the awaited dialog returns, so this shows that the caller was
  // resumed and not merely that the popup disappeared.
  ASSERT_TRUE(harness_->waitFor([&] { return closed_; }));
}

TEST_P(WebDavBrowseScreenTest, AnEmptyFolder) {
  open(Answer::Empty);
  EXPECT_TRUE(shown("webDavBrowseEmpty"));
  EXPECT_EQ(textOf("webDavBrowseEmpty"), "Empty folder");
  harness_->savePng(kArea, png("empty"));
}

TEST_P(WebDavBrowseScreenTest, AFailedListingOffersARetry) {
  open(Answer::Failure);
  EXPECT_TRUE(shown("webDavBrowseError"));
  // The number in the text is the HTTP status the scripted server answered with.
  EXPECT_EQ(textOf("webDavBrowseErrorText"), "Ошибка сервера (500)");
  EXPECT_FALSE(shown("webDavBrowseList"));
  harness_->savePng(kArea, png("error"));
  // Changed before the click, so the request that Retry sends gets the full listing.
  answer_ = Answer::Listing;
  harness_->click(harness_->find("webDavBrowseRetry"));
  ASSERT_TRUE(harness_->waitFor([&] { return shown("webDavRow_0"); }));
  EXPECT_FALSE(shown("webDavBrowseError"));
}

// The entry menu's move asks for the target in the browser's own folder
// picker; its size shows in a dialog; the add button opens the capture
// sheet with its seven rows.
TEST_P(WebDavBrowseScreenTest, MovePickerSizeAndCaptureSheet) {
  open(Answer::Listing);
  QStringList said;
  QObject::connect(model_->screen(), &ScreenChannel::messageRequested, model_.get(),
                   [&](const QString&, const QString& key) { said << key; });
  QObject* screen = harness_->findObject("webDavBrowseScreen");
  // The server sends notes.txt last, but the view-model lists it before report.pdf: beach, clip,
  // notes, report. That puts it at index 4 and report.pdf at index 5; the name check guards the
  // index.
  const QVariantMap notes = model_->entries().at(4).toMap();
  ASSERT_EQ(notes.value("name").toString(), "notes.txt");
  // Calls the screen's QML function directly, without going through the entry's menu. QML
  // functions take their arguments as QVariant, hence the argument type.
  QMetaObject::invokeMethod(screen, "pickTarget", Q_ARG(QVariant, notes));
  QObject* picker = harness_->findObject("webDavMovePicker");
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(harness_->waitFor([&] { return !picker->property("pending").toBool(); }));
  // Only Documents and Holiday photos are offered as targets; the four files are left out.
  EXPECT_EQ(picker->property("folders").toList().size(), 2);
  harness_->settle();
  harness_->savePng(kArea, png("move-picker"));
  harness_->click(harness_->find("webDavMoveHere"));
  ASSERT_TRUE(harness_->waitFor([&] { return !picker->property("opened").toBool(); }));
  // The root itself: the file is already there, nothing is sent.
  harness_->settle();
  // The server records each request it receives, so the absence of a MOVE proves that nothing was
  // sent, beyond the picker simply closing.
  EXPECT_FALSE(std::any_of(server_->requests().begin(), server_->requests().end(),
                           [](const ScriptedRequest& r) { return r.method == "MOVE"; }));

  // Index 5 is report.pdf with 1536 bytes, and 1536 / 1024 gives the 1.5 KB expected below.
  QMetaObject::invokeMethod(screen, "showSize", Q_ARG(QVariant, model_->entries().at(5).toMap()));
  QObject* size = harness_->findObject("webDavSizeDialog");
  ASSERT_TRUE(harness_->waitFor([&] { return size->property("text").toString() == "Size: 1.5 KB"; }))
      << size->property("text").toString().toStdString();
  harness_->settle();
  harness_->savePng(kArea, png("size"));
  QMetaObject::invokeMethod(size, "close");
  // Waits until the dialog is out of sight, so that the following click reaches the add button.
  ASSERT_TRUE(harness_->waitFor([&] { return !size->property("visible").toBool(); }));

  harness_->click(harness_->find("webDavBrowseAdd"));
  QObject* sheet = harness_->findObject("webDavCaptureSheet");
  ASSERT_TRUE(harness_->waitFor([&] { return sheet->property("opened").toBool(); }));
  QStringList rows;
  // The sheet's rows are recognised by having both an icon name and a value; other children lack
  // one of the two. The comparison below covers their order as well as their values.
  for (QObject* row : sheet->findChildren<QObject*>())
    if (row->property("iconName").isValid() && row->property("value").isValid())
      rows << row->property("value").toString();
  EXPECT_EQ(rows, QStringList({"newfolder", "file", "paste", "photo", "urllink", "textnote", "voice"}));
  harness_->settle();
  harness_->savePng(kArea, png("capture-sheet"));
}

// A picture, video, text or PDF opens in the browser's own viewers over the
// screen; only other files go to the system's program.
TEST_P(WebDavBrowseScreenTest, MediaAndPdfOpenInTheViewersOverTheBrowser) {
  open(Answer::Listing);
  // Looks an entry up by name, so this test does not depend on the sort order. An unknown name is
  // recorded as a failure and yields an empty href.
  auto hrefOf = [&](const QString& name) {
    for (const WebDavEntry& e : model_->listing())
      if (e.name == name) return e.href;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return QString();
  };
  ASSERT_NE(harness_->findObject("webDavBrowseScreen"), nullptr);

  model_->openEntry(hrefOf("beach.jpg"));
  // The viewer popup is created when an entry is opened and is gone again after closing, so the
  // test waits for it to appear and later for it to vanish before opening the next entry.
  ASSERT_TRUE(harness_->waitFor([&] { return harness_->findObject("webDavGalleryPopup") != nullptr; }));
  QObject* gallery = harness_->findObject("webDavGalleryPopup");
  ASSERT_TRUE(harness_->waitFor([&] { return gallery->property("opened").toBool(); }));
  harness_->settle();
  harness_->savePng(kArea, png("gallery-over-browser"));
  QMetaObject::invokeMethod(gallery, "close");
  ASSERT_TRUE(harness_->waitFor([&] { return harness_->findObject("webDavGalleryPopup") == nullptr; }));

  model_->openEntry(hrefOf("report.pdf"));
  ASSERT_TRUE(harness_->waitFor([&] { return harness_->findObject("webDavPdfPopup") != nullptr; }));
  QObject* pdf = harness_->findObject("webDavPdfPopup");
  QMetaObject::invokeMethod(pdf, "close");
  ASSERT_TRUE(harness_->waitFor([&] { return harness_->findObject("webDavPdfPopup") == nullptr; }));

  auto* system = static_cast<test::RecordingSystemOpener*>(systemOpener_.get());
  // Checked after both files were opened; an entry here would mean that one of them went to an
  // outside program. The message lists what was opened.
  EXPECT_TRUE(system->opened.isEmpty()) << system->opened.join(", ").toStdString();
}

// Runs each test once per width, every time with a new fixture and server.
INSTANTIATE_TEST_SUITE_P(Widths, WebDavBrowseScreenTest, ::testing::Values(719, 1100));

}  // namespace
}  // namespace ql
