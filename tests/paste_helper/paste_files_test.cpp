// Names and writes of pasted files: free names count from 1, nothing is
// ever replaced, and a title becomes a name that fits the file system.
#include "paste_helper/paste_files.h"

#include "tests/paste_helper/paste_test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace ql::paste {
namespace {

using test::namesIn;
using test::PrivateHome;
using test::readAll;
using test::writeAll;

TEST(PasteFiles, FreeNamesCountFromOne) {
  PrivateHome home;
  const QString out = home.out();
  struct Case {
    QStringList existing;  // a trailing "/" makes a folder
    QString stem, extension, expected;
  };
  const Case cases[] = {
      {{}, "a", ".txt", "a.txt"},
      {{"a.txt"}, "a", ".txt", "a (1).txt"},
      {{"a.txt", "a (1).txt"}, "a", ".txt", "a (2).txt"},
      {{"a.txt/"}, "a", ".txt", "a (1).txt"},  // a folder bearing the name is taken
      {{"a"}, "a", "", "a (1)"},
      {{".env"}, "", ".env", " (1).env"},
  };
  for (const Case& c : cases) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    for (const QString& e : c.existing) {
      if (e.endsWith('/'))
        QDir(out).mkpath(e);
      else
        writeAll(out + '/' + e, "x");
    }
    EXPECT_EQ(MakeUniquePath(out, c.stem, c.extension), out + '/' + c.expected) << c.expected.toStdString();
    // One trailing slash of the folder changes nothing.
    EXPECT_EQ(MakeUniquePath(out + '/', c.stem, c.extension), out + '/' + c.expected);
  }
}

TEST(PasteFiles, SanitizedTitles) {
  const struct {
    QString title, expected;
  } cases[] = {
      {"Quillon: news?", "Quillon  news"},
      {"a\\b/c*d\"e<f>g|h", "a b c d e f g h"},
      {"\t line\r\nbreak \n", "line  break"},
      {"nul\x01here", "nul here"},
      {"   ", ""},
      {QString(130, 'x'), QString(120, 'x')},
      // 120 characters of Cyrillic are 240 bytes: cut to 200 bytes.
      {QString(130, QChar(0x0436)), QString(100, QChar(0x0436))},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeFileName(c.title), c.expected) << c.title.toStdString();
  // A character outside the basic plane is never split in half.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString cut = SanitizeFileName(QString(119, 'x') + emoji);
  EXPECT_EQ(cut, QString(119, 'x'));
}

TEST(PasteFiles, TimestampNames) {
  EXPECT_EQ(TimestampFileName(QDateTime(QDate(2026, 3, 5), QTime(14, 2, 9))), "2026-03-05_14-02-09");
  EXPECT_EQ(TimestampFileName(QDateTime(QDate(987, 12, 31), QTime(0, 0, 0))), "0987-12-31_00-00-00");
}

TEST(PasteFiles, NewFilesNeverReplaceAndFailuresLeaveNothing) {
  PrivateHome home;
  const QString out = home.out();
  EXPECT_EQ(writeNewFile(out, "n", ".txt", "one"), out + "/n.txt");
  EXPECT_EQ(writeNewFile(out, "n", ".txt", "two"), out + "/n (1).txt");
  EXPECT_EQ(readAll(out + "/n.txt"), "one");
  EXPECT_EQ(readAll(out + "/n (1).txt"), "two");
  // A dangling link holds its name: writing through it would land elsewhere.
  QFile::link(home.path("nowhere"), out + "/l.txt");
  EXPECT_EQ(writeNewFile(out, "l", ".txt", "x"), out + "/l (1).txt");
  EXPECT_FALSE(QFileInfo::exists(home.path("nowhere")));
  // A folder that does not exist, a stem too long for the file system.
  EXPECT_EQ(writeNewFile(out + "/missing", "n", ".txt", "x"), "");
  EXPECT_EQ(writeNewFile(out, QString(300, 'y'), ".txt", "x"), "");
  EXPECT_EQ(namesIn(out), (QStringList{"l (1).txt", "l.txt", "n (1).txt", "n.txt"}));
}

TEST(PasteFiles, CopiesKeepContentModeAndTime) {
  PrivateHome home;
  const QString src = home.path("script.sh");
  ASSERT_TRUE(writeAll(src, "#!/bin/sh\n"));
  QFile::setPermissions(src, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  {
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime);
  }
  ASSERT_TRUE(copyIntoFolder(src, home.out()));
  ASSERT_TRUE(copyIntoFolder(src, home.out()));
  EXPECT_FALSE(copyIntoFolder(home.out(), home.out()));  // a folder is passed over
  EXPECT_FALSE(copyIntoFolder(home.path("missing"), home.out()));
  EXPECT_EQ(namesIn(home.out()), (QStringList{"script (1).sh", "script.sh"}));
  const QFileInfo copy(home.out() + "/script (1).sh");
  EXPECT_EQ(readAll(copy.filePath()), "#!/bin/sh\n");
  EXPECT_TRUE(copy.permissions() & QFileDevice::ExeOwner);
  EXPECT_EQ(copy.lastModified(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
}

}  // namespace
}  // namespace ql::paste
