// The video and audio players and the archive browser as the file viewer
// shows them, under Xvfb (the engine draws into the surface through Mesa's
// OpenGL) and driven with real mouse events; a PNG of each state checked at
// 719 and 1100 pixels wide goes to <build>/test-artifacts/viewers/.
#include "app/core/media/ffmpeg_binary.h"
#include "app/core/media/media_engine.h"
#include "app/core/media/media_player.h"
#include "app/features/file_viewer/file_opener.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace ql::test {
namespace {

// A null object gives an invalid QVariant, which converts to false, 0, an empty string or a null
// pointer. An item that was not found therefore fails a check for true or for a text instead of
// crashing the test.
QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }

// Runs the program and blocks for at most 60 seconds. A program that cannot start or runs out of
// time gives false with no message of its own, so callers wrap the call in EXPECT_TRUE or
// ASSERT_TRUE; a non-zero exit code also puts the program's error output into the test log.
bool runIn(const QString& dir, const QString& program, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(program, args);
  if (!p.waitForFinished(60000)) return false;
  if (p.exitCode() != 0) ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
  // The exit code means nothing after a crash, so the exit status has to be normal as well.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Viewers : public ::testing::TestWithParam<int> {
 protected:
  Viewers()
      : opener([this](const QString& path) {
          // The file is read during the call, so the record proves that the content was already
          // there when the opener was asked: c.txt holding "see" is kept as its path followed by
          // "=see". A file that cannot be read leaves the bare path.
          QFile f(path);
          opened << (f.open(QIODevice::ReadOnly) ? path + "=" + QString::fromUtf8(f.readAll()) : path);
          return openerWorks;
        }) {
    // Pictures, but no sound device on a test machine.
    prepareMediaEngine({.nullAudio = true});
    // The name has to match the one showArchive writes into its QML.
    harness.setViewModel(QStringLiteral("opener"), &opener);
  }

  // Wraps one QML item in the imports and a root Item, so a test writes only the component it is
  // about. Paths are pasted into the string literals unescaped: a quote or a backslash in a file
  // name would break the QML.
  bool show(const QByteArray& qml) {
    const bool loaded = harness.loadQml(
        "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\nimport Quillon.Ui\n"
        "import Quillon.FileViewer\nItem {\nMaterial.accent: Material.Green\n" +
        qml + "\n}");
    if (!loaded) ADD_FAILURE() << harness.errors().join('\n');
    return loaded;
  }

  // The width becomes part of the name, as in video-screen-ended-719, so that the runs at the two
  // widths do not overwrite each other's pictures. The tests ignore the returned path and compare
  // no pictures; these are for looking at.
  QString png(const QString& state) {
    harness.restMouse();
    harness.settle();
    return harness.savePng(QStringLiteral("viewers"), state + "-" + QString::number(GetParam()));
  }

  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that returns one.
  QString ffmpeg() {
    const auto f = findFfmpegBinary();
    EXPECT_TRUE(f);
    return f.value_or(QString());
  }

  // The test picture with a tone, or a tone alone.
  QString clip(const QString& name, int seconds, bool video) {
    // The -y option overwrites without asking; a question would leave ffmpeg waiting for an answer
    // until runIn gives up.
    QStringList args = {"-loglevel", "error", "-y"};
    if (video)
      args << "-f"
           << "lavfi"
           << "-i" << QStringLiteral("testsrc=duration=%1:size=320x240:rate=15").arg(seconds);
    // The tone is the only input for audio and the second one for video. Both inputs get the same
    // duration, and ffmpeg picks the container from the extension of the name.
    args << "-f"
         << "lavfi"
         << "-i" << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds) << "-shortest" << dir.filePath(name);
    EXPECT_TRUE(runIn(dir.path(), ffmpeg(), args));
    return dir.filePath(name);
  }

  QTemporaryDir dir;
  QStringList opened;
  bool openerWorks = true;
  FileOpener opener;
  ViewHarness harness{QSize(GetParam(), 640)};
};

// Each Viewers test runs once per width.
INSTANTIATE_TEST_SUITE_P(Widths, Viewers, ::testing::Values(719, 1100));

TEST_P(Viewers, TheVideoScreenPlaysTheFileWithItsTitleAndStartsAgainAfterTheEnd) {
  const QString file = clip(QStringLiteral("a clip.mkv"), 2, true);
  ASSERT_TRUE(show("VideoPlayerScreen { anchors.fill: parent; source: \"" + file.toUtf8() +
                   "\"; title: \"a clip with a rather long name that the bar cuts at its end.mkv\" }"));
  QObject* screen = harness.findObject("videoPlayerScreen");
  auto* player = qvariant_cast<MediaPlayer*>(prop(screen, "player"));
  ASSERT_TRUE(player);
  // The length is waited for together with readiness, since the checks below compare against it.
  ASSERT_TRUE(harness.waitFor([&] { return player->ready() && player->duration() > 0; })) << player->failed();
  // The container's length need not be exact to the millisecond: one frame at 15 per second
  // already lasts about 67 ms, so 100 ms leaves room for one.
  EXPECT_NEAR(player->duration(), 2000, 100);
  QQuickItem* surface = harness.find("videoSurface");
  // Several frames and not just one, so a still first picture is not enough.
  ASSERT_TRUE(harness.waitFor([&] { return prop(surface, "framesDrawn").toInt() > 3; }));
  // Nothing was clicked: the screen starts playing by itself.
  EXPECT_TRUE(player->playing());
  png(QStringLiteral("video-screen-playing"));

  // Not playing alone would also be true of a pause; the position equal to the duration makes it
  // the end.
  ASSERT_TRUE(harness.waitFor([&] { return !player->playing() && player->position() == player->duration(); }));
  EXPECT_EQ(prop(harness.find("videoTimes"), "text").toString(), "00:02 / 00:02");
  png(QStringLiteral("video-screen-ended"));
  harness.click(harness.find("videoPlayPause"));
  // The clip ended at about 2000 ms, so a position below 1500 while playing can only come from a
  // jump back to the start.
  ASSERT_TRUE(harness.waitFor([&] { return player->playing() && player->position() < 1500; }));
}

// The page is loaded with its playing property untouched, then the property is switched on and off
// as a gallery would do when pages change. The clip lasts 3 seconds so that the stop comes well
// before the end, which would also leave the player not playing.
TEST_P(Viewers, AGalleryPagePlaysOnlyWhileItIsTheCurrentOne) {
  const QString file = clip(QStringLiteral("page.mkv"), 3, true);
  ASSERT_TRUE(show("VideoPlayerPage { anchors.fill: parent; url: \"" + file.toUtf8() + "\" }"));
  QObject* page = harness.findObject("videoPlayerPage");
  auto* player = qvariant_cast<MediaPlayer*>(prop(page, "player"));
  ASSERT_TRUE(player);
  ASSERT_TRUE(harness.waitFor([&] { return player->ready(); })) << player->failed();
  // Had the page started by itself, half a second would have carried the position far past the 100
  // ms allowed below.
  harness.settle(500);
  EXPECT_FALSE(player->playing());
  EXPECT_LT(player->position(), 100);
  png(QStringLiteral("video-page-not-current"));

  page->setProperty("playing", true);
  ASSERT_TRUE(harness.waitFor([&] { return player->playing() && player->position() > 200; }));
  page->setProperty("playing", false);
  ASSERT_TRUE(harness.waitFor([&] { return !player->playing(); }));
  // The position is taken after the player has stopped and compared 400 ms later. A player still
  // running would be about 400 ms further on, well outside the tolerance of 50.
  const qint64 stoppedAt = player->position();
  harness.settle(400);
  EXPECT_NEAR(player->position(), stoppedAt, 50);
}

// Goes through the sheet's whole life on one player: it starts by itself, is paused, resumed, runs
// to the end, is started again by the same button and is released on closing.
TEST_P(Viewers, TheAudioSheetPlaysPausesAndStartsAgainAfterTheEnd) {
  const QString file = clip(QStringLiteral("voice note.wav"), 2, false);
  ASSERT_TRUE(show("AudioPlayerSheet { id: sheet; url: \"" + file.toUtf8() + "\" }"));
  QObject* sheet = harness.findObject("audioPlayerSheet");
  QMetaObject::invokeMethod(sheet, "open");
  ASSERT_TRUE(harness.waitFor([&] { return prop(sheet, "_ready").toBool(); }));
  auto* player = qvariant_cast<MediaPlayer*>(prop(sheet, "player"));
  ASSERT_TRUE(player);
  // The sheet was given only the url, so the name shown has to come from the last part of the
  // path.
  EXPECT_EQ(prop(harness.find("audioName"), "text").toString(), "voice note.wav");
  EXPECT_EQ(prop(harness.find("audioTotal"), "text").toString(), "00:02");
  EXPECT_TRUE(prop(harness.find("audioControls"), "visible").toBool());
  ASSERT_TRUE(harness.waitFor([&] { return player->playing(); }));
  harness.click(harness.find("audioPlayPause"));
  ASSERT_TRUE(harness.waitFor([&] { return !player->playing(); }));
  png(QStringLiteral("audio-sheet-paused"));

  harness.click(harness.find("audioPlayPause"));
  // The player is still paused when the button is clicked, so waiting for "not playing" alone
  // could succeed at once. The position check makes the wait last until the clip has really played
  // out.
  ASSERT_TRUE(harness.waitFor([&] { return !player->playing() && player->position() == player->duration(); }));
  EXPECT_EQ(prop(harness.find("audioElapsed"), "text").toString(), "00:02");
  // The slider has to stand exactly at its upper end, not one update short of it.
  EXPECT_DOUBLE_EQ(prop(harness.find("audioSeek"), "value").toDouble(),
                   prop(harness.find("audioSeek"), "to").toDouble());
  png(QStringLiteral("audio-sheet-ended"));
  harness.click(harness.find("audioPlayPause"));
  ASSERT_TRUE(harness.waitFor([&] { return player->playing() && player->position() < 1500; }));

  // Closing lets the player go.
  QMetaObject::invokeMethod(sheet, "close");
  ASSERT_TRUE(harness.waitFor([&] { return prop(sheet, "player").value<QObject*>() == nullptr; }));
}

TEST_P(Viewers, ClosingTheAudioSheetWhileTheFileOpensLetsThePlayerGo) {
  const QString file = clip(QStringLiteral("short.wav"), 1, false);
  ASSERT_TRUE(show("AudioPlayerSheet { id: sheet; url: \"" + file.toUtf8() + "\" }"));
  QObject* sheet = harness.findObject("audioPlayerSheet");
  QMetaObject::invokeMethod(sheet, "open");
  // A QPointer turns null when its object is destroyed, which lets the test see the deletion
  // without touching a dangling pointer.
  QPointer<QObject> player = prop(sheet, "player").value<QObject*>();
  ASSERT_TRUE(player);
  // No wait stands between open and close, so the test does not give the file time to become
  // ready. A settle or waitFor added above would turn this into the plain closing case.
  QMetaObject::invokeMethod(sheet, "close");
  ASSERT_TRUE(harness.waitFor([&] { return player.isNull(); }));
  EXPECT_EQ(prop(sheet, "player").value<QObject*>(), nullptr);
  // Opened again: a new player for the same file.
  QMetaObject::invokeMethod(sheet, "open");
  // The first player is gone by now, so only a newly made one can make the sheet ready.
  ASSERT_TRUE(harness.waitFor([&] { return prop(sheet, "_ready").toBool(); }));
}

// The file exists and can be read, but 2048 letters are no audio, so the failure comes from the
// content and not from a missing path.
TEST_P(Viewers, TheAudioSheetSaysSoWhenTheFileCannotBeOpened) {
  QFile bad(dir.filePath("broken.m4a"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(2048, 'x'));
  // Closing writes the buffered bytes out before the player opens the file.
  bad.close();
  ASSERT_TRUE(show("AudioPlayerSheet { id: sheet; url: \"" + bad.fileName().toUtf8() + "\" }"));
  QMetaObject::invokeMethod(harness.findObject("audioPlayerSheet"), "open");
  ASSERT_TRUE(harness.waitFor([&] { return prop(harness.find("audioFailed"), "visible").toBool(); }));
  EXPECT_EQ(prop(harness.find("audioFailed"), "text").toString(), "Could not open the file");
  EXPECT_FALSE(prop(harness.find("audioControls"), "visible").toBool());
  png(QStringLiteral("audio-sheet-failed"));
}

// Adds a small source tree under src in the temporary directory and packs parts of it with bsdtar,
// which has to be on the PATH. Every test builds its own archives, so none are kept with the
// sources.
class ArchiveScreen : public Viewers {
 protected:
  // The names mix upper and lower case to show the sorting, a/b/c.txt gives two levels to step
  // into, and the 1536 bytes of d.txt give a size with a fraction. The folders are made first
  // because opening a QFile does not create them.
  void SetUp() override {
    QDir(dir.path()).mkpath("src/a/b");
    QDir(dir.path()).mkpath("src/B");
    for (const auto& [name, text] : std::vector<std::pair<QString, QByteArray>>{{"a/b/c.txt", "see"},
                                                                                {"d.txt", QByteArray(1536, 'd')},
                                                                                {"B/k.txt", "k"},
                                                                                {"B.txt", "B"},
                                                                                {"a.txt", "a"}}) {
      // The file closes at the end of each turn of the loop, so its bytes are on disk before pack
      // reads them.
      QFile f(dir.filePath("src/" + name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
  }
  // bsdtar runs inside src, so the entries are stored under their short relative names; the
  // archive itself is given by its full path and lands beside src, not in it.
  bool pack(const QString& archive, const QStringList& options, const QStringList& members) {
    return runIn(dir.filePath("src"), "bsdtar", options + QStringList{"-cf", dir.filePath(archive)} + members);
  }
  bool showArchive(const QString& archive) {
    return show("ArchiveBrowserScreen { anchors.fill: parent; path: \"" + dir.filePath(archive).toUtf8() +
                "\"; fileOpener: opener }");
  }
  QObject* screen() const { return harness.findObject("archiveBrowserScreen"); }
  QString title() const { return prop(harness.find("archiveTitle"), "text").toString(); }
};

// An instantiation belongs to one suite and is not inherited from Viewers, so the widths are given
// again.
INSTANTIATE_TEST_SUITE_P(Widths, ArchiveScreen, ::testing::Values(719, 1100));

TEST_P(ArchiveScreen, StepsIntoFoldersOpensAFileAndBackLeavesAtTheTop) {
  ASSERT_TRUE(pack("photos.zip", {"--format", "zip"}, {"a", "d.txt", "B", "B.txt", "a.txt"}));
  ASSERT_TRUE(showArchive("photos.zip"));
  ASSERT_TRUE(harness.waitFor([&] { return harness.find("archiveFolder_a") != nullptr; }));
  EXPECT_EQ(title(), "photos.zip");
  // Folders are expected in byte order, where "B" comes before "a". The files below ignore case,
  // so a.txt comes before B.txt. The members were packed in neither order.
  EXPECT_EQ(prop(harness.findObject("archiveModel"), "folders").toStringList(), (QStringList{"B", "a"}));
  QStringList files;
  // Joins name and size into one string per file, so that order and sizes are checked together:
  // 1536 / 1024 gives "1.5 KB".
  for (const QVariant& f : prop(harness.findObject("archiveModel"), "files").toList())
    files << f.toMap().value("name").toString() + " " + f.toMap().value("size").toString();
  EXPECT_EQ(files, (QStringList{"a.txt 1 B", "B.txt 1 B", "d.txt 1.5 KB"}));
  png(QStringLiteral("archive-root"));

  harness.click(harness.find("archiveFolder_a"));
  ASSERT_TRUE(harness.waitFor([&] { return harness.find("archiveFolder_b") != nullptr; }));
  EXPECT_EQ(title(), "photos.zip/a/");
  harness.click(harness.find("archiveFolder_b"));
  ASSERT_TRUE(harness.waitFor([&] { return harness.find("archiveFile_c.txt") != nullptr; }));
  EXPECT_EQ(title(), "photos.zip/a/b/");
  png(QStringLiteral("archive-folder"));
  // The spinner shows while the file is taken out.
  QSignalSpy opening(harness.findObject("archiveModel"), SIGNAL(openingChanged()));
  harness.click(harness.find("archiveFile_c.txt"));
  ASSERT_TRUE(harness.waitFor([&] { return !opened.isEmpty(); }));
  // One change when the work starts and one when it ends. The spy is attached before the click so
  // that it cannot miss the first.
  EXPECT_EQ(opening.count(), 2);
  EXPECT_FALSE(prop(harness.findObject("archiveModel"), "opening").toBool());
  // The folder is named after the user id, so users sharing one temp directory get different ones.
  // The file lands directly in it: the a/b/ it had in the archive is dropped.
  const QString folder = QDir::tempPath() + "/quillon-archive-" + QString::number(::getuid());
  EXPECT_EQ(opened, QStringList{folder + "/c.txt=see"});
  // None of the three bits may be set: the group and others cannot list the folder, and others
  // cannot enter it.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

  // Attached before the first click so that it also counts a close asked for too early: the two
  // steps up from a/b/ must not emit the signal, only the third click at the top.
  QSignalSpy closes(screen(), SIGNAL(closeRequested()));
  harness.click(harness.find("backButton"));
  ASSERT_TRUE(harness.waitFor([&] { return title() == "photos.zip/a/"; }));
  harness.click(harness.find("backButton"));
  ASSERT_TRUE(harness.waitFor([&] { return title() == "photos.zip"; }));
  EXPECT_EQ(closes.count(), 0);
  harness.click(harness.find("backButton"));
  EXPECT_EQ(closes.count(), 1) << "back at the top asks to close";
}

TEST_P(ArchiveScreen, AFileThatCannotBeOpenedShowsTheMessage) {
  ASSERT_TRUE(pack("docs.tar.gz", {"-z"}, {"d.txt", "a.txt"}));
  // The file is still taken out of the archive; it is the opener that then refuses it.
  openerWorks = false;
  ASSERT_TRUE(showArchive("docs.tar.gz"));
  ASSERT_TRUE(harness.waitFor([&] { return harness.find("archiveFile_d.txt") != nullptr; }));
  harness.click(harness.find("archiveFile_d.txt"));
  ASSERT_TRUE(harness.waitFor([&] { return prop(harness.findObject("snackBar"), "shown").toBool(); }));
  EXPECT_EQ(prop(harness.findObject("snackBar"), "text").toString(), "Can't open this file");
  png(QStringLiteral("archive-open-failed"));
}

TEST_P(ArchiveScreen, ArchivesThatCannotBeReadOrHoldNothingShownSay) {
  ASSERT_TRUE(pack("real.zip", {"--format", "zip"}, {"d.txt"}));
  // A sound zip under a tar.gz name: the content matches no archive of the kind the name promises,
  // and the screen is expected to refuse it instead of listing d.txt.
  QFile::copy(dir.filePath("real.zip"), dir.filePath("fake.tar.gz"));
  ASSERT_TRUE(showArchive("fake.tar.gz"));
  ASSERT_TRUE(harness.waitFor([&] { return prop(harness.find("archiveFailed"), "visible").toBool(); }));
  EXPECT_EQ(prop(harness.find("archiveFailed"), "text").toString(), "Can't open this file");
  EXPECT_FALSE(prop(harness.find("archiveList"), "visible").toBool());
  png(QStringLiteral("archive-unreadable"));

  // Only an absolute name: nothing to show.
  ASSERT_TRUE(pack("abs.tar.xz", {"-J", "-P", "-s", ",^a.txt$,/a.txt,"}, {"a.txt"}));
  // The -s rule stored a.txt as /a.txt, and -P kept the leading slash that bsdtar otherwise
  // strips. This archive can be read, so the screen must show the empty text and not the failure
  // of the case above.
  ASSERT_TRUE(showArchive("abs.tar.xz"));
  ASSERT_TRUE(harness.waitFor([&] { return prop(harness.find("archiveEmpty"), "visible").toBool(); }));
  EXPECT_EQ(prop(harness.find("archiveEmpty"), "text").toString(), "Folder is empty");
  png(QStringLiteral("archive-empty"));
}

}  // namespace
}  // namespace ql::test
