/*
 * Runs the add sheet's entries by key and checks what they leave on disk, which message keys are
 * raised and what the browser then lists. The fixture builds the browser model on first use over a
 * temporary root, opened in "docs", and hands it capture tools that answer from fixture members. A
 * test sets those members, runs one choice to its end through choose(), then reads the tree, the
 * recorded keys or the listing. The tools read the members when they run, so a test may change an
 * answer between two choices.
 */
#include "app/features/folder_browser/folder_capture_sheet.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/features/folder_browser/folder_browser_model.h"
#include "platform/folder_watcher.h"
#include "tests/app/features/folder_browser/temp_tree.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"
#include "tests/support/recording_notes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::FakeFileServerControl;
using test::TempTree;

// The browser over a temporary root, opened in its folder "docs", with the
// add sheet's tools answering what each test sets.
class FolderCaptureSheetTest : public ::testing::Test {
 protected:
  // Asking for controller "s1" makes the factory run, which sets fake_; before that call fake_ is
  // null and its state could not be read. The root path and "docs" are in place before model()
  // first opens them.
  FolderCaptureSheetTest()
      : servers_(
            [this](const std::string& slotId) {
              auto made = std::make_unique<FakeFileServerControl>(slotId);
              fake_ = made.get();
              return made;
            },
            activeSlot_) {
    servers_.controller("s1");
    FileServerState s = fake_->state();
    s.config.rootPath = tree_.root();
    fake_->setState(s);
    tree_.folder("docs");
  }

  FolderBrowserModel& model() {
    if (!model_) {
      FolderBrowserDeps deps;
      deps.servers = &servers_;
      deps.showHidden = &showHidden_;
      deps.resetTick = &resetTick_;
      deps.timers = &timers_;
      deps.notes = &notes_;
      // The watcher handed over is null, so no reload in these tests is set off by one.
      deps.makeWatcher = [] { return std::unique_ptr<FolderWatcher>(); };
      deps.opener = &opener_;
      deps.share = &share_;
      // Each answer is a copy: the members stay as the test set them.
      deps.capture.pickFiles = [this]() -> QCoro::Task<QStringList> { co_return QStringList(picked_); };
      deps.capture.takePhotos = [this]() -> QCoro::Task<QStringList> { co_return QStringList(shots_); };
      deps.capture.promptWebUrl = [this]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(url_);
      };
      deps.capture.composeTextNote = [this]() -> QCoro::Task<std::optional<TextNote>> {
        co_return std::optional<TextNote>(note_);
      };
      deps.capture.recordVoiceToTemp = [this]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(voice_);
      };
      model_ = std::make_unique<FolderBrowserModel>(deps);
      // Just the key is kept, so expectations do not depend on the signal's first argument.
      QObject::connect(model_->screen(), &ScreenChannel::messageRequested,
                       [this](const QString&, const QString& key) { said_.push_back(key.toStdString()); });
      model_->start();
      // Two reloads are awaited in turn: the first from start(), the second from opening "docs".
      // Without the second wait a test could act while the listing is still that of the root.
      EXPECT_TRUE(test::spinUntil([&] { return model_->appliedReloads() >= 1; }));
      model_->openDir(QString::fromStdString(tree_.path("docs")));
      EXPECT_TRUE(test::spinUntil([&] { return model_->appliedReloads() >= 2; }));
    }
    return *model_;
  }

  // Waits for the sheet's coroutine, so the caller may check files straight away. The first call
  // also builds the model, which means files a test made earlier are already in the first listing.
  void choose(const char* key) {
    FolderCaptureSheet* sheet = model().captureSheet();
    test::waitFor(sheet->run(QString::fromLatin1(key)));
  }

  // Reads the model's entries and not the disk, so a match also shows that the listing was
  // reloaded after the change.
  std::vector<std::string> shownNames() {
    std::vector<std::string> out;
    for (const auto& e : model().entryList()) out.push_back(e.name);
    return out;
  }

  // Files outside the shared folder, as the user picks them.
  QString outside(const std::string& rel, const std::string& content) {
    // The parent folders are made first because rel may name a subfolder, as "one/photo.jpg" does.
    const std::string dir = std::filesystem::path(elsewhere_.path(rel)).parent_path().string();
    std::filesystem::create_directories(dir);
    elsewhere_.file(rel, content);
    return QString::fromStdString(elsewhere_.path(rel));
  }

  TempTree tree_;
  TempTree elsewhere_;
  // Must name the slot whose root the constructor sets.
  Observable<std::string> activeSlot_{std::string("s1")};
  FakeFileServerControl* fake_ = nullptr;
  FileServerControllers servers_;
  Observable<bool> showHidden_{false};
  Observable<int> resetTick_{0};
  ManualClock clock_;
  ManualTimerSource timers_{clock_};
  test::RecordingNotes notes_;
  test::RecordingSystemOpener opener_;
  test::RecordingShareSheet share_;
  std::vector<std::string> said_;
  QStringList picked_;
  QStringList shots_;
  std::optional<QString> url_;
  std::optional<TextNote> note_;
  std::optional<QString> voice_;
  // Declared last, so it is destroyed first, while the servers, observables, timers and recorders
  // it was given pointers to still exist.
  std::unique_ptr<FolderBrowserModel> model_;
};

TEST_F(FolderCaptureSheetTest, ShowsTheSevenEntriesInOrder) {
  EXPECT_EQ(FolderCaptureSheet::keys(),
            (QStringList{"newfolder", "file", "paste", "photo", "urllink", "textnote", "voice"}));
}

TEST_F(FolderCaptureSheetTest, TwoPickedFilesOfOneNameAreStoredAsNameAndName2InTheFolderShown) {
  // Two folders are needed to get two files of one name. The first keeps "photo.jpg" and the
  // second, finding it taken, becomes "photo (2).jpg".
  picked_ = {outside("one/photo.jpg", "first"), outside("two/photo.jpg", "second")};
  tree_.file("docs/keep.txt", "mine");
  choose("file");
  EXPECT_EQ(tree_.read("docs/photo.jpg"), "first");
  EXPECT_EQ(tree_.read("docs/photo (2).jpg"), "second");
  EXPECT_EQ(tree_.read("docs/keep.txt"), "mine");
  // The files go to the folder shown, and no "#notes" folder appears in the root.
  EXPECT_FALSE(tree_.exists("#notes"));
  // One message covers the whole batch, not one for each file.
  EXPECT_EQ(said_, (std::vector<std::string>{"fbAddedFiles"}));
  // The listing shown afterwards has them.
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"keep.txt", "photo (2).jpg", "photo.jpg"}));
  // The original files stay where they were.
  EXPECT_TRUE(elsewhere_.exists("one/photo.jpg"));
}

TEST_F(FolderCaptureSheetTest, AddingFilesReportsFailureOnlyWhenNothingWasCopied) {
  struct Case {
    const char* what;
    bool cancel;
    bool missing;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"cancelled picker", true, false, {}},
      {"no file could be copied", false, true, {"fbOpFailed"}},
      {"one of two copied", false, false, {"fbAddedFiles"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so messages and picks of the previous case are cleared first.
    said_.clear();
    picked_.clear();
    if (!c.cancel) {
      // This path is never created, so its copy fails. In the last case it comes before a good
      // file, which shows that a failure does not stop the rest.
      picked_.push_back(QString::fromStdString(elsewhere_.path("gone.bin")));
      if (!c.missing) picked_.push_back(outside("here.bin", "x"));
    }
    choose("file");
    EXPECT_EQ(said_, c.said);
  }
}

TEST_F(FolderCaptureSheetTest, AWebLinkMadeTwiceTakesAFreeNameEachTime) {
  url_ = QStringLiteral("https://example.com/page");
  choose("urllink");
  choose("urllink");
  // Both files hold the same text with CRLF line ends; the number goes into the file name alone.
  const std::string expected = "[InternetShortcut]\r\nURL=https://example.com/page\r\n";
  EXPECT_EQ(tree_.read("docs/example.com.url"), expected);
  EXPECT_EQ(tree_.read("docs/example.com (2).url"), expected);
  EXPECT_TRUE(said_.empty());

  // Cancelled: nothing new.
  url_.reset();
  choose("urllink");
  // The space in "example.com (2).url" sorts before the dot in "example.com.url".
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"example.com (2).url", "example.com.url"}));
}

TEST_F(FolderCaptureSheetTest, ATextNoteNeverReplacesAFileOfItsName) {
  tree_.file("docs/idea.txt", "older");
  note_ = TextNote{"idea.txt", "новая мысль"};
  choose("textnote");
  EXPECT_EQ(tree_.read("docs/idea.txt"), "older");
  EXPECT_EQ(tree_.read("docs/idea (2).txt"), "новая мысль");

  // A stored note raises no message, unlike added files.
  EXPECT_TRUE(said_.empty());

  // The folder shown went away meanwhile: the user is told, for the note
  // and for the link alike.
  std::filesystem::remove_all(tree_.path("docs"));
  // note_ still holds the note from above, so the same one is tried again.
  choose("textnote");
  url_ = QStringLiteral("https://example.com/");
  choose("urllink");
  // A failed choice must not bring the removed folder back.
  EXPECT_FALSE(tree_.exists("docs"));
  EXPECT_EQ(said_, (std::vector<std::string>{"fsOpFailedGeneric", "fsOpFailedGeneric"}));
}

TEST_F(FolderCaptureSheetTest, PhotosAndVoiceMoveTheirTemporaryFilesInUnderTheirOwnNames) {
  const QString first = outside("tmp/20260101_120000.jpg", "p1");
  const QString video = outside("tmp/20260101_120005.mp4", "v1");
  // Placed between two real files, so the video stored after it shows that a missing shot is
  // passed over.
  const QString missing = QString::fromStdString(elsewhere_.path("tmp/never.jpg"));
  tree_.file("docs/20260101_120000.jpg", "taken before");
  shots_ = {first, missing, video};
  choose("photo");
  EXPECT_EQ(tree_.read("docs/20260101_120000 (2).jpg"), "p1");
  EXPECT_EQ(tree_.read("docs/20260101_120005.mp4"), "v1");
  EXPECT_EQ(tree_.read("docs/20260101_120000.jpg"), "taken before");
  // The temporary files are moved, not copied, so none stay behind.
  EXPECT_FALSE(elsewhere_.exists("tmp/20260101_120000.jpg"));
  EXPECT_FALSE(elsewhere_.exists("tmp/20260101_120005.mp4"));

  // No shot taken: no reload.
  shots_.clear();
  const int before = model().appliedReloads();
  choose("photo");
  // Gives a queued reload the chance to run; without these turns the count could match just
  // because the reload had not happened yet.
  test::spinTurns(5);
  EXPECT_EQ(model().appliedReloads(), before);

  voice_ = outside("tmp/20260101_130000.m4a", "voice");
  choose("voice");
  EXPECT_EQ(tree_.read("docs/20260101_130000.m4a"), "voice");
  EXPECT_FALSE(elsewhere_.exists("tmp/20260101_130000.m4a"));
  // A recording that is gone by now: nothing happens.
  choose("voice");
  // Covers the whole test: stored shots, the missing one, the stored recording and the lost one
  // all pass without a message.
  EXPECT_TRUE(said_.empty());
}

TEST_F(FolderCaptureSheetTest, NewFolderIsAskedOfThePageAndNoChoiceDoesNothing) {
  QSignalSpy asked(model().captureSheet(), &FolderCaptureSheet::newFolderAsked);
  // An empty or unknown key ends without a signal, and the sheet can still be used for the next
  // choice.
  choose("");
  choose("unknown");
  EXPECT_EQ(asked.count(), 0);
  choose("newfolder");
  // The sheet's part in a new folder is this one signal; it raises no message of its own.
  EXPECT_EQ(asked.count(), 1);
  EXPECT_TRUE(said_.empty());
}

}  // namespace
}  // namespace ql
