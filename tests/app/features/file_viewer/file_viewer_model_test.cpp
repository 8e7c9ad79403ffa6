// The file viewer's page kinds, fit mode and actions without a display.
#include "app/features/file_viewer/file_viewer_model.h"

#include "app/features/file_viewer/file_viewer_kind.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/support/loop_turns.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ql::test {
namespace {

TEST(FileViewerKinds, EachNameGetsThePageOfItsKind) {
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {
      {"/s/photo.JPG", "image"},
      {"/s/drawing.svg", "svg"},
      {"/s/page.mht", "html"},
      {"/s/index.html", "html"},
      {"/s/notes.txt", "text"},
      {"/s/site.url", "text"},
      // A text name before a video one: .ts is TypeScript here.
      {"/s/main.ts", "text"},
      {"/s/report.pdf", "pdf"},
      {"/s/clip.mkv", "video"},
      {"/s/song.mp3", "audio"},
      {"/s/backup.tar.gz", "archive"},
      {"/s/data.bin", "auto"},
      {"/s/README", "auto"},
      {"C:\\Users\\u\\pic.png", "image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileViewerModel model({});
    EXPECT_EQ(model.kindOf(QString::fromUtf8(c.name)), QString::fromLatin1(c.kind));
  }
}

TEST(FileViewerFit, StoredNamesReadAsTheirModeAndUnknownOnesAsFit) {
  struct Case {
    const char* stored;
    const char* fit;
  };
  const Case cases[] = {{"auto", "auto"}, {"width", "width"}, {"height", "height"}, {"zoom", "fit"}, {"", "fit"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    FileViewerOptions options;
    options.storedFit = [&] { return std::string(c.stored); };
    FileViewerModel model(std::move(options));
    EXPECT_EQ(model.fit(), QString::fromLatin1(c.fit));
  }
  FileViewerModel unset({});
  EXPECT_EQ(unset.fit(), QStringLiteral("fit"));
}

TEST(FileViewerFit, AChosenModeShowsAtOnceAndIsStored) {
  std::vector<std::string> stored;
  FileViewerOptions options;
  options.storeFit = [&](std::string mode) { stored.push_back(std::move(mode)); };
  FileViewerModel model(std::move(options));
  QSignalSpy changed(&model, &FileViewerModel::fitChanged);
  model.setFit(QStringLiteral("width"));
  EXPECT_EQ(model.fit(), QStringLiteral("width"));
  model.setFit(QStringLiteral("sideways"));
  EXPECT_EQ(model.fit(), QStringLiteral("fit"));
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(stored, (std::vector<std::string>{"width", "fit"}));
}

TEST(FileViewerActions, OpenAndShareGoThroughTheSeams) {
  RecordingSystemOpener opener;
  RecordingShareSheet share;
  FileViewerOptions options;
  options.files = {"/s/a.bin", "/s/b.jpg"};
  options.opener = &opener;
  options.share = &share;
  FileViewerModel model(std::move(options));
  model.open(QStringLiteral("/s/a.bin"));
  model.share(QStringLiteral("/s/b.jpg"));
  model.share(QString());
  EXPECT_EQ(opener.opened, QStringList{"/s/a.bin"});
  EXPECT_EQ(share.shared, QStringList{"/s/b.jpg"});
  FileViewerModel bare({});
  bare.open(QStringLiteral("/s/a.bin"));  // no seams: nothing, no crash
  bare.share(QStringLiteral("/s/a.bin"));
}

QCoro::Task<bool> answer(bool gone) { co_return gone; }
QCoro::Task<bool> fail() {
  throw std::runtime_error("trash unavailable");
  co_return true;
}

TEST(FileViewerActions, DeletionDropsTheFileOnlyWhenItIsGone) {
  struct Case {
    const char* what;
    int outcome;  // 1 gone, 0 not gone, -1 throws
    int countAfter;
  };
  const Case cases[] = {{"gone", 1, 2}, {"refused", 0, 3}, {"failed", -1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList asked;
    FileViewerOptions options;
    options.files = {"/s/a.txt", "/s/b.txt", "/s/c.txt"};
    options.initialIndex = 2;
    options.onDelete = [&, outcome = c.outcome](QString path) {
      asked << path;
      return outcome < 0 ? fail() : answer(outcome == 1);
    };
    FileViewerModel model(std::move(options));
    QSignalSpy closed(&model, &FileViewerModel::closeRequested);
    model.deleteFile(QStringLiteral("/s/c.txt"));
    spinTurns(5);
    EXPECT_EQ(asked, QStringList{"/s/c.txt"});
    EXPECT_EQ(model.pager()->count(), c.countAfter);
    EXPECT_EQ(model.pager()->index(), c.countAfter == 2 ? 1 : 2);
    EXPECT_TRUE(closed.isEmpty());
  }

  FileViewerOptions only;
  only.files = {"/s/only.txt"};
  only.onDelete = [](QString) { return answer(true); };
  FileViewerModel model(std::move(only));
  QSignalSpy closed(&model, &FileViewerModel::closeRequested);
  model.deleteFile(QStringLiteral("/s/only.txt"));
  spinTurns(5);
  EXPECT_EQ(closed.size(), 1);
}

}  // namespace
}  // namespace ql::test
