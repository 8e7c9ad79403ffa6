/*
 * Checks the names given to captures and to text notes: the plain timestamp name, the numbered
 * names of a series, the fresh path of a single capture, and the file name made from a text field.
 * Nearly all times are fixed, so the expected names can be written out in full. Taken names are
 * tried first against a set in memory and then against real files and folders in a temporary
 * folder.
 */
#include "app/core/capture/capture_name.h"

#include "tests/support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace ql {
namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

// Leaves an empty file, since only its existence counts. A failed ASSERT_TRUE returns from this
// helper alone: the test is marked as failed, but its next lines still run.
void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(CaptureName, WritesTheLocalTimeToTheSecond) {
  struct Case {
    QDateTime when;
    QString ext;
    QString name;
  };
  // Month, day and time are padded to two digits, but the year is not padded to four: 987 stays
  // 987.
  const Case cases[] = {
      {at(2026, 3, 5, 14, 2, 9), QStringLiteral("jpg"), QStringLiteral("2026-03-05_14-02-09.jpg")},
      {at(2026, 12, 31, 0, 0, 0), QStringLiteral("m4a"), QStringLiteral("2026-12-31_00-00-00.m4a")},
      {at(987, 1, 2, 23, 59, 58), QStringLiteral("mp4"), QStringLiteral("987-01-02_23-59-58.mp4")},
  };
  for (const Case& c : cases) EXPECT_EQ(captureFileName(c.when, c.ext), c.name);
  // Without arguments the name follows the clock, so only the default extension can be checked.
  EXPECT_TRUE(captureFileName().endsWith(QLatin1String(".jpg")));
}

TEST(CaptureName, SeriesCountsUpPastTakenNames) {
  const QDateTime when = at(2026, 3, 5, 14, 2, 9);
  struct Case {
    const char* what;
    std::set<std::string> taken;
    std::vector<QString> exts;
    std::vector<std::string> names;
  };
  // One counter serves all extensions: after three photos the video becomes _04.mp4, not a _01 of
  // its own.
  const std::string s = "/n/2026-03-05_14-02-09_";
  const Case cases[] = {
      {"three photos and a video",
       {},
       {"jpg", "jpg", "jpg", "mp4"},
       {s + "01.jpg", s + "02.jpg", s + "03.jpg", s + "04.mp4"}},
      {"an earlier _01 is passed over", {s + "01.jpg"}, {"jpg", "jpg"}, {s + "02.jpg", s + "03.jpg"}},
      // The counter never goes back, even where an earlier name is free again.
      {"a gap later on", {s + "02.mp4"}, {"jpg", "mp4", "jpg"}, {s + "01.jpg", s + "03.mp4", s + "04.jpg"}},
  };
  for (const Case& c : cases) {
    // The predicate takes the place of the disk, so the folder /n need not exist. In the last case
    // 02.mp4 is taken, so the video moves on to 03 and the next photo gets 04, although 02.jpg was
    // free.
    CaptureSeries series(when, [&](const std::string& p) { return c.taken.count(p) > 0; });
    std::vector<std::string> got;
    for (const QString& e : c.exts) got.push_back(series.nextName("/n", e));
    EXPECT_EQ(got, c.names) << c.what;
  }
}

TEST(CaptureName, TheHundredthShotHasThreeDigits) {
  CaptureSeries series(at(2026, 3, 5, 14, 2, 9), [](const std::string&) { return false; });
  std::string last;
  // Two digits are a minimum width, not a limit. The folder's trailing slash must not be doubled
  // in the path.
  for (int i = 0; i < 100; ++i) last = series.nextName("/n/");
  EXPECT_EQ(last, "/n/2026-03-05_14-02-09_100.jpg");
}

TEST(CaptureName, SeriesPassesOverFilesAndFoldersOnDisk) {
  QTemporaryDir dir;
  const QDateTime when = at(2026, 3, 5, 14, 2, 9);
  touch(dir.filePath(QStringLiteral("2026-03-05_14-02-09_01.jpg")));
  // A folder blocks a name just as a file does: 01 is a file and 02 a folder, so the first name
  // handed out is 03.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("2026-03-05_14-02-09_02.jpg")));
  CaptureSeries series(when);
  EXPECT_EQ(series.nextName(dir.path().toStdString()),
            dir.filePath(QStringLiteral("2026-03-05_14-02-09_03.jpg")).toStdString());
}

TEST(CaptureName, TwoCapturesInOneSecondBothKeepTheirFile) {
  QTemporaryDir dir;
  const QDateTime when = at(2026, 3, 5, 10, 3, 12);
  const std::optional<std::string> first = freshCapturePath(dir.path().toStdString(), when, QStringLiteral("m4a"));
  ASSERT_TRUE(first);
  // The first file must be on disk before the second path is asked for; its plain name is then
  // taken and the second gets (2) before the extension.
  touch(QString::fromStdString(*first));
  const std::optional<std::string> second = freshCapturePath(dir.path().toStdString(), when, QStringLiteral("m4a"));
  ASSERT_TRUE(second);
  EXPECT_EQ(QFileInfo(QString::fromStdString(*first)).fileName(), QStringLiteral("2026-03-05_10-03-12.m4a"));
  EXPECT_EQ(QFileInfo(QString::fromStdString(*second)).fileName(), QStringLiteral("2026-03-05_10-03-12 (2).m4a"));
}

}  // namespace
}  // namespace ql

#include "app/core/capture/text_note_name.h"

namespace ql {
namespace {

TEST(TextNoteName, FieldToFileNameByTable) {
  const QDateTime now(QDate(2026, 3, 5), QTime(9, 8, 7));
  struct Case {
    const char* field;
    const char* name;
  };
  // Slashes of both kinds become underscores and outer blanks go. A name that already holds a dot
  // gets no .txt, as with report.md. Blank text, "." and ".." cannot name a file and fall back to
  // the timestamp.
  const Case cases[] = {
      {"notes", "notes.txt"},           {"a/b", "a_b.txt"},
      {"..\\up/x", ".._up_x"},          {"report.md", "report.md"},
      {"  spaced  ", "spaced.txt"},     {"   ", "2026-03-05_09-08-07.txt"},
      {".", "2026-03-05_09-08-07.txt"}, {"..", "2026-03-05_09-08-07.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(textNoteFileName(QString::fromUtf8(c.field), now), QString::fromUtf8(c.name)) << c.field;
}

}  // namespace
}  // namespace ql
