/*
 * Checks how a file's bytes become the text a viewer shows, and how a file name is cut from a
 * path. The fixture writes real files into a temporary directory and readTextForView reads them
 * back; its result carries a kind (text, binary or failed) and a text, which for a failure is the
 * message with the reason. The second argument asks for the check for binary content, without
 * which the same bytes come back as text. The fileNameOf cases work on strings alone and touch no
 * files.
 */
#include "app/features/file_viewer/text_file_reading.h"

#include "tests/support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

class TextFileReading : public ::testing::Test {
 protected:
  // The file closes on return, so the bytes are on disk before the caller reads them. Opening for
  // writing empties an existing file, which lets the cases below reuse one name.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(TextFileReading, ShowsAtMostTheFirstMebibyte) {
  const QString note = QStringLiteral("\n\n… (показан первый 1 МБ)");
  const QByteArray exact(kTextViewCap, 'a');
  const QByteArray oneMore = exact + 'b';
  // "ж" is two bytes: the cap falls between them.
  const QByteArray cutCharacter = QByteArray(kTextViewCap - 1, 'a') + "жz";
  // The first field names the case in a failure message, since the texts are too long to tell the
  // cases apart.
  struct Case {
    const char* what;
    QByteArray bytes;
    QString text;
  };
  // The cap counts bytes, not characters. In the cut case it keeps cap - 1 letters and the first
  // byte of "ж", and that lone byte decodes to one U+FFFD ahead of the note. In the last case each
  // of the two invalid bytes becomes a U+FFFD of its own.
  const Case cases[] = {
      {"empty", "", ""},
      {"small", "hello\nмир\n", "hello\nмир\n"},
      {"exactly the cap, no note", exact, QString(exact)},
      {"one byte more", oneMore, QString(exact) + note},
      {"a character cut by the cap", cutCharacter, QString(QByteArray(kTextViewCap - 1, 'a')) + QChar(0xFFFD) + note},
      {"invalid UTF-8 replaced", "ok \xff\xfe end", QStringLiteral("ok ") + QChar(0xFFFD) + QChar(0xFFFD) + " end"},
  };
  for (const auto& c : cases) {
    const QString path = write(QStringLiteral("t.txt"), c.bytes);
    const TextFileRead read = readTextForView(path, false);
    EXPECT_EQ(read.kind, TextFileRead::Kind::text) << c.what;
    EXPECT_EQ(read.text, c.text) << c.what;
  }
}

TEST_F(TextFileReading, BinaryOnlyWhenAskedAndFailuresSayWhy) {
  // The length is passed because of the zeros inside: without it the array would end after four
  // bytes and hold no zero at all.
  const QString binary = write(QStringLiteral("blob"), QByteArray("PK\x03\x04\0\0data", 10));
  EXPECT_EQ(readTextForView(binary, true).kind, TextFileRead::Kind::binary);
  EXPECT_EQ(readTextForView(binary, false).kind, TextFileRead::Kind::text);
  // A zero beyond the first 8192 bytes is text.
  const QString late = write(QStringLiteral("late"), QByteArray(8192, 'a') + QByteArray(1, '\0'));
  EXPECT_EQ(readTextForView(late, true).kind, TextFileRead::Kind::text);

  const TextFileRead missing = readTextForView(dir.filePath(QStringLiteral("gone.txt")), false);
  EXPECT_EQ(missing.kind, TextFileRead::Kind::failed);
  EXPECT_EQ(missing.text, QStringLiteral("Не удалось прочитать файл: No such file or directory"));
  const TextFileRead folder = readTextForView(dir.path(), false);
  EXPECT_EQ(folder.kind, TextFileRead::Kind::failed);
  EXPECT_TRUE(folder.text.startsWith(QStringLiteral("Не удалось прочитать файл: "))) << folder.text;
  // The system's wording for a folder is left open; the message only has to go on after the
  // prefix.
  EXPECT_GT(folder.text.size(), QStringLiteral("Не удалось прочитать файл: ").size());
}

// Both kinds of slash count on every platform, and whichever comes last decides. A path ending in
// a separator gives an empty name, not the folder's.
TEST(FileNameOf, TakesThePartAfterTheLastSeparator) {
  EXPECT_EQ(fileNameOf(QStringLiteral("/home/u/Shared/notes.txt")), "notes.txt");
  EXPECT_EQ(fileNameOf(QStringLiteral("C:\\Users\\u\\link.url")), "link.url");
  EXPECT_EQ(fileNameOf(QStringLiteral("mixed/dir\\a.md")), "a.md");
  EXPECT_EQ(fileNameOf(QStringLiteral("bare.txt")), "bare.txt");
  EXPECT_EQ(fileNameOf(QStringLiteral("/dir/")), "");
}

}  // namespace
}  // namespace ql
