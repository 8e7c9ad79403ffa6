/*
 * Follows clipboard contents on their way to files: they are read into entries, the entries are
 * stored under free names, and a saver does both for one paste after another. The page maker is
 * passed in as a coroutine, which keeps the network out and lets one test make it fail. The time
 * is fixed at kNow, so names are known beforehand and two pastes are bound to collide.
 */
#include "app/core/capture/clipboard_to_file.h"

#include "app/core/capture/mht_builder.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ql {
namespace {

const QDateTime kNow(QDate(2026, 3, 5), QTime(14, 2, 9));

// The page without its pictures: no network in these tests.
MhtMaker offlinePages() {
  // The parameters are taken by value, so they live in the coroutine's frame until it ends. With
  // references, the caller's strings could be gone by then.
  return [](QString html, std::optional<QString> source) -> QCoro::Task<QByteArray> {
    co_return mhtDocument(html, source, {});
  };
}

// Encodes a real 8 by 6 picture, because the reader decodes what it is given and treats
// undecodable bytes differently.
QByteArray pngBytes() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return out;
}

// Runs the task to its end, so the tests below can work with plain results.
std::vector<ClipboardEntry> read(const ClipboardContents& c, const char* image = "jpg", const char* text = "txt") {
  return test::waitFor(
      readClipboardEntries(c, QString::fromUtf8(image), QString::fromUtf8(text), kNow, offlinePages()));
}

// Hidden is asked for because names such as .env would otherwise be missing from the list on Unix.
QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(ClipboardEntries, FilesWinOverEverythingElseAndFoldersAreLeftOut) {
  QTemporaryDir dir;
  write(dir.filePath(QStringLiteral("a.txt")), "a");
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
  ClipboardContents c;
  // The folder comes first on purpose: it must be skipped without ending the search through the
  // paths.
  c.filePaths = {dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("a.txt"))};
  c.text = QStringLiteral("some text");
  c.image = pngBytes();
  const std::vector<ClipboardEntry> e = read(c);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].sourcePath, dir.filePath(QStringLiteral("a.txt")).toStdString());

  // Only folders: the next kind is tried.
  c.filePaths = {dir.filePath(QStringLiteral("folder"))};
  // The picture goes as well, so that the text is the next kind with anything in it.
  c.image.clear();
  const std::vector<ClipboardEntry> text = read(c);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].fileName, QStringLiteral("2026-03-05_14-02-09.txt"));
}

TEST(ClipboardEntries, KindsAndNamesByTable) {
  struct Case {
    const char* what;
    ClipboardContents contents;
    const char* image;
    const char* text;
    QString name;
    QByteArray startsWith;
  };
  // Plain text is set beside the HTML, so each page case also shows that HTML wins over text.
  auto html = [](const char* h) {
    ClipboardContents c;
    c.html = QString::fromUtf8(h);
    c.text = QStringLiteral("plain");
    return c;
  };
  auto text = [](const char* t) {
    ClipboardContents c;
    c.text = QString::fromUtf8(t);
    return c;
  };
  ClipboardContents picture;
  picture.image = pngBytes();
  ClipboardContents broken;
  broken.image = "not a picture";
  const QString stamp = QStringLiteral("2026-03-05_14-02-09");
  const Case cases[] = {
      {"picture as JPEG", picture, "jpg", "txt", stamp + ".jpg", "\xFF\xD8"},
      {"PNG in capitals is JPEG", picture, "PNG", "txt", stamp + ".jpg", "\xFF\xD8"},
      {"picture as PNG", picture, "png", "txt", stamp + ".png", "\x89PNG"},
      {"undecodable picture as it came", broken, "jpg", "txt", stamp + ".png", "not a picture"},
      {"page by its title", html("<html><head><title>A &amp; B: news</title></head><h1>H</h1></html>"), "jpg", "txt",
       stamp + " - A & B news.mht", "From: <Saved by Quillon Link>"},
      {"page by its heading", html("<html><h1>Big <b>news</b></h1></html>"), "jpg", "txt", stamp + " - Big news.mht",
       "From:"},
      {"page without either", html("<p>x</p>"), "jpg", "txt", stamp + ".mht", "From:"},
      {"www address", text("  https://www.example.org/a?b=1  "), "jpg", "txt", stamp + " - example.org.url",
       "[InternetShortcut]\r\nURL=https://www.example.org/a?b=1\r\n"},
      {"text with a space", text("https://example.org/ more"), "jpg", "md", stamp + ".md", "https://example.org/ more"},
      {"other scheme is text", text("ftp://example.org/"), "jpg", "txt", stamp + ".txt", "ftp://example.org/"},
      {"MD in capitals is txt", text(" note "), "jpg", "MD", stamp + ".txt", "note"},
  };
  for (const Case& c : cases) {
    const std::vector<ClipboardEntry> e = read(c.contents, c.image, c.text);
    ASSERT_EQ(e.size(), 1u) << c.what;
    EXPECT_EQ(e[0].fileName, c.name) << c.what;
    // Only the beginning is compared: it is enough to tell the formats apart, and the rest of an
    // encoded picture is not fixed by the test.
    EXPECT_TRUE(e[0].bytes.startsWith(c.startsWith)) << c.what << ": " << e[0].bytes.left(40).toStdString();
  }
  // Blank text gives no entry at all rather than an empty file.
  EXPECT_TRUE(read(text("   ")).empty());
}

TEST(ClipboardEntries, TitleIsCutAndPageNamesItsSource) {
  ClipboardContents c;
  // The title has 200 characters, of which the name keeps 120. The header in front carries the
  // source address.
  c.html = QStringLiteral("Version:0.9\r\nSourceURL:https://example.org/p\r\n<html><title>") + QString(200, 'x') +
           QStringLiteral("</title></html>");
  const std::vector<ClipboardEntry> e = read(c);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].fileName, QStringLiteral("2026-03-05_14-02-09 - ") + QString(120, 'x') + QStringLiteral(".mht"));
  EXPECT_TRUE(e[0].bytes.contains("Content-Location: https://example.org/p"));
  // The address is taken out of the header, but the header itself must not end up in the page.
  EXPECT_FALSE(e[0].bytes.contains("Version:0.9"));
}

TEST(ClipboardEntries, PageThatCannotBeWrittenLeavesTheText) {
  ClipboardContents c;
  c.html = QStringLiteral("<b>x</b>");
  c.text = QStringLiteral("x");
  // The co_return is never reached, yet it makes the lambda a coroutine. Without it the exception
  // would leave at the call itself instead of being carried by the task.
  MhtMaker failing = [](QString, std::optional<QString>) -> QCoro::Task<QByteArray> {
    throw std::runtime_error("no page");
    co_return QByteArray();
  };
  const std::vector<ClipboardEntry> e =
      test::waitFor(readClipboardEntries(c, QStringLiteral("jpg"), QStringLiteral("txt"), kNow, failing));
  // The failed page does not lose the paste: the plain text beside it is stored instead.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].fileName, QStringLiteral("2026-03-05_14-02-09.txt"));
}

TEST(ClipboardEntries, SanitizedNamesByTable) {
  struct Case {
    const char* text;
    std::optional<QString> name;
  };
  // Characters that file names cannot hold become blanks, runs of white space shrink to one blank,
  // and outer blanks and trailing dots go. If nothing is left, there is no name.
  const Case cases[] = {
      {"a/b\\c:d*e?f\"g<h>i|j", "a b c d e f g h i j"},
      {"  line\r\n\tbreak  ", "line break"},
      {"dots...", "dots"},
      {"...", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeName(QString::fromUtf8(c.text)), c.name) << c.text;
}

TEST(ClipboardStore, FreeNamesFoldersTakenAndSourcesGone) {
  QTemporaryDir src;
  QTemporaryDir dst;
  write(src.filePath(QStringLiteral(".env")), "e");
  write(src.filePath(QStringLiteral("gone.txt")), "g");
  ASSERT_TRUE(QDir(dst.path()).mkdir(QStringLiteral("n.txt")));
  // An entry has either a source path to copy from or bytes with a file name. The same .env is
  // listed twice to force a collision.
  const std::vector<ClipboardEntry> entries = {
      {src.filePath(QStringLiteral(".env")).toStdString(), {}, {}},
      {src.filePath(QStringLiteral(".env")).toStdString(), {}, {}},
      {src.filePath(QStringLiteral("gone.txt")).toStdString(), {}, {}},
      {{}, "one", QStringLiteral("n.txt")},
      {{}, "two", QStringLiteral("n.txt")},
  };
  ASSERT_TRUE(QFile::remove(src.filePath(QStringLiteral("gone.txt"))));
  // Four of the five are stored: the missing source is skipped and does not stop those after it.
  EXPECT_EQ(storeClipboardEntries(entries, dst.path().toStdString()), 4);
  // The dot that starts .env does not begin an extension, so (2) goes at the end. The folder n.txt
  // takes that name, so the two texts become n (2).txt and n (3).txt.
  EXPECT_EQ(namesIn(dst.path()),
            (QStringList{QStringLiteral(".env"), QStringLiteral(".env (2)"), QStringLiteral("n (2).txt"),
                         QStringLiteral("n (3).txt"), QStringLiteral("n.txt")}));
}

TEST(ClipboardNotes, SavesIntoNotesAndQueuedPastesRunInOrder) {
  QTemporaryDir root;
  int reads = 0;
  QStringList seen;
  // The three arguments are the clipboard reader, the page maker and the clock. The reader counts
  // its calls, so that seen records their order.
  ClipboardNoteSaver saver(
      [&] {
        ++reads;
        ClipboardContents c;
        c.image = pngBytes();
        seen << QString::number(reads);
        return c;
      },
      offlinePages(), [] { return kNow; });
  // Both started before either ran: the second reads the clipboard only
  // when the first has stored its file.
  QCoro::Task<int> first = saver.saveClipboardToNotes(root.path().toStdString(), "png", "txt");
  QCoro::Task<int> second = saver.saveClipboardToNotes(root.path().toStdString(), "png", "txt");
  // The second task is waited for first, on purpose: it can only finish once the first has run.
  // Both share one timestamp, so the (2) below shows that a file was already there.
  EXPECT_EQ(test::waitFor(std::move(second)), 1);
  EXPECT_EQ(test::waitFor(std::move(first)), 1);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
  EXPECT_EQ(namesIn(root.filePath(QStringLiteral("#notes"))),
            (QStringList{QStringLiteral("2026-03-05_14-02-09 (2).png"), QStringLiteral("2026-03-05_14-02-09.png")}));
  // With an empty root folder there is nowhere to save, and the result is 0.
  EXPECT_EQ(test::waitFor(saver.saveClipboardToNotes("", "png", "txt")), 0);
}

TEST(ClipboardNotes, AFailingJobDoesNotStopTheQueue) {
  auto failing = []() -> QCoro::Task<int> {
    throw std::runtime_error("broken");
    co_return 0;
  };
  auto fine = []() -> QCoro::Task<int> { co_return 7; };
  // Both jobs are queued before either is waited for, so the second stands behind the failing one.
  // The exception reaches only the waiter of the first.
  QCoro::Task<int> a = runClipboardPaste(failing);
  QCoro::Task<int> b = runClipboardPaste(fine);
  EXPECT_THROW(test::waitFor(std::move(a)), std::runtime_error);
  EXPECT_EQ(test::waitFor(std::move(b)), 7);
}

}  // namespace
}  // namespace ql
