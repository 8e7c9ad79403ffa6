// One paste from clipboard data: only the first usable format counts, the
// formats the settings name, shortcuts named by their page's title, and the
// message when nothing was saved.
#include "paste_helper/clipboard_paste.h"

#include "paste_helper/message_sink.h"
#include "paste_helper/page_title.h"
#include "paste_helper/paste_config.h"
#include "tests/paste_helper/paste_test_support.h"
#include "tests/paste_helper/title_test_support.h"
#include "tests/support/page_server.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <gtest/gtest.h>

namespace ql::paste {
namespace {

using test::namesIn;
using test::PrivateHome;
using test::readAll;
using test::writeAll;

// Keeps each message in the order it came instead of showing it, so a test can check both the
// wording and how often a paste spoke. Messages pile up over several pastes until the test clears
// the list.
class RecordingSink final : public MessageSink {
 public:
  void inform(const QString& text) override { shown << text; }
  QStringList shown;
};

// The clock handed to the paste context returns this moment each time, so files named by time have
// a known name. kStamp is the same moment written out; change the two together.
const QDateTime kNow(QDate(2026, 3, 5), QTime(14, 2, 9));
constexpr const char* kStamp = "2026-03-05_14-02-09";

class ClipboardPasteTest : public ::testing::Test {
 protected:
  int paste(const QMimeData& data) { return PasteClipboardToFolder(home.out(), &data, context); }

  PrivateHome home;
  RecordingSink messages;
  // Declared before the fetcher built on it, and the fetcher before the context that takes it:
  // members are initialised in the order they are declared. It also records the hosts asked for,
  // which the last test reads.
  test::LoopbackTitleAddresses addresses;
  PageTitleFetcher titles{addresses};
  PasteContext context{messages, titles, [] { return kNow; }};
  ql::test::PageServer server;
};

// Width and height differ, so a saved picture with its sides swapped would fail the size check.
QImage picture() {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  return image;
}

// Of the three addresses only the plain file is saved: the folder and the web address are passed
// over without a message, because one saved file is enough for success.
TEST_F(ClipboardPasteTest, FilesWinOverTextAndKeepTheirNames) {
  QDir(home.dir.path()).mkpath("src/folder");
  writeAll(home.path("src/a.txt"), "A");
  // Takes the name first, so the pasted copy has to become "a (1).txt" and this file has to stay.
  writeAll(home.out() + "/a.txt", "already here");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(home.path("src/a.txt")), QUrl::fromLocalFile(home.path("src/folder")),
                QUrl("https://example.com/not-a-file")});
  data.setText("text too");
  EXPECT_EQ(paste(data), kPasteSaved);
  EXPECT_EQ(namesIn(home.out()), (QStringList{"a (1).txt", "a.txt"}));
  EXPECT_EQ(readAll(home.out() + "/a (1).txt"), "A");
  EXPECT_TRUE(messages.shown.isEmpty());
}

// The first format present is chosen before it is known to yield anything. A list holding only a
// folder therefore ends the paste, and the text beside it is not a fallback.
TEST_F(ClipboardPasteTest, OnlyFoldersSaveNothingAndSayIt) {
  QDir(home.dir.path()).mkpath("src/folder");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(home.path("src/folder"))});
  data.setText("not tried: the file list came first");
  EXPECT_EQ(paste(data), kPasteNothingUsable);
  EXPECT_TRUE(namesIn(home.out()).isEmpty());
  EXPECT_EQ(messages.shown, QStringList{"В буфере обмена нет данных для вставки в файл."});

  messages.shown.clear();
  EXPECT_EQ(paste(QMimeData()), kPasteNothingUsable);
  EXPECT_EQ(messages.shown.size(), 1);
  // An empty folder name has its own result and adds no message: the count stays at 1 from the
  // paste before.
  EXPECT_EQ(PasteClipboardToFolder("", &data, context), kPasteEmptyFolder);
  EXPECT_EQ(messages.shown.size(), 1);
}

TEST_F(ClipboardPasteTest, PicturesAsTheSettingSays) {
  const struct {
    const char* setting;  // nullptr: never configured
    const char* name;
    QByteArray format;
  } cases[] = {
      {nullptr, ".jpg", "jpeg"},
      {"png", ".png", "png"},
      {"PNG", ".jpg", "jpeg"},  // only the exact word selects PNG
      {"jpg", ".jpg", "jpeg"},
  };
  // The unconfigured case has to run first: settings written by one case stay for the next, since
  // only the output folder is emptied between them.
  for (const auto& c : cases) {
    // The clock stands still, so without an emptied folder the second .jpg case would be saved
    // under a counted name.
    QDir(home.out()).removeRecursively();
    QDir().mkpath(home.out());
    if (c.setting) {
      ASSERT_TRUE(WritePasteConfig(c.setting, "txt"));
    }
    QMimeData data;
    data.setImageData(picture());
    data.setHtml("<img src=x>");  // an image comes first
    EXPECT_EQ(paste(data), kPasteSaved);
    const QString path = home.out() + "/" + kStamp + c.name;
    ASSERT_EQ(namesIn(home.out()), QStringList{QString(kStamp) + c.name}) << c.name;
    // The reader checks the file's content as well as its suffix, so PNG data saved under .jpg
    // would be noticed.
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), c.format);
    EXPECT_EQ(reader.read().size(), QSize(8, 6));
  }
}

// The plain text offered beside the HTML is ignored. Both pastes happen at the same moment in the
// same folder, so the second page gets " (1)".
TEST_F(ClipboardPasteTest, HtmlBecomesAPage) {
  QMimeData data;
  data.setHtml("<b>Жирный</b>");
  data.setText("Жирный");
  EXPECT_EQ(paste(data), kPasteSaved);
  const QByteArray page = readAll(home.out() + "/" + kStamp + ".mht");
  EXPECT_TRUE(page.contains("\r\n\r\n<b>Жирный</b>\r\n------=_QuilMHT_Part--\r\n")) << page.toStdString();

  // UTF-16 HTML, as some programs offer it, is saved as the UTF-8 the page
  // declares.
  QMimeData wide;
  const QString html = QStringLiteral("<i>Курсив</i>");
  // FF FE is the byte order mark of little-endian UTF-16. The length below is in bytes, two for
  // each of the 13 code units, so 26 follow the mark.
  QByteArray utf16("\xFF\xFE", 2);
  utf16.append(reinterpret_cast<const char*>(html.utf16()), html.size() * 2);
  wide.setData("text/html", utf16);
  EXPECT_EQ(paste(wide), kPasteSaved);
  EXPECT_TRUE(readAll(home.out() + "/" + kStamp + " (1).mht").contains("\r\n<i>Курсив</i>\r\n"));
}

TEST_F(ClipboardPasteTest, TextAndAddresses) {
  ql::test::Route titled;
  titled.type = "text/html";
  titled.body = "<html><head><TITLE class=x>\n Quillon: новости? </title></head></html>";
  server.route("/titled", titled);
  ql::test::Route untitled;
  untitled.type = "text/html";
  untitled.body = "<html><body>none</body></html>";
  server.route("/untitled", untitled);
  const QString base = QStringLiteral("http://pages.test:%1").arg(server.port());

  // Text that is one address, line end aside, becomes a shortcut; an address followed by words, or
  // one with an upper-case scheme, stays text. In the first title ":" and "?" turn into blanks and
  // the ends are trimmed, which leaves two blanks inside "Quillon  новости". Text files keep their
  // blanks and line ends after a UTF-8 mark, and empty text still gives a file of just that mark.
  const struct {
    QString text;
    const char* textFormat;  // nullptr: never configured
    QString name;
    QByteArray content;
  } cases[] = {
      {base + "/titled\r\n", nullptr, "Quillon  новости.url",
       "[InternetShortcut]\r\nURL=" + (base + "/titled").toUtf8() + "\r\n"},
      {base + "/untitled", nullptr, QString(kStamp) + ".url",
       "[InternetShortcut]\r\nURL=" + (base + "/untitled").toUtf8() + "\r\n"},
      {base + "/titled and a word", nullptr, QString(kStamp) + ".txt",
       "\xEF\xBB\xBF" + (base + "/titled and a word").toUtf8()},
      {"HTTP://pages.test/titled", nullptr, QString(kStamp) + ".txt", "\xEF\xBB\xBFHTTP://pages.test/titled"},
      {"  spaced text\n", "md", QString(kStamp) + ".md", "\xEF\xBB\xBF  spaced text\n"},
      {" \n", "MD", QString(kStamp) + ".txt", "\xEF\xBB\xBF \n"},
      {"", "txt", QString(kStamp) + ".txt", "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    QDir(home.out()).removeRecursively();
    QDir().mkpath(home.out());
    if (c.textFormat) {
      ASSERT_TRUE(WritePasteConfig("jpg", c.textFormat));
    }
    QMimeData data;
    data.setText(c.text);
    EXPECT_EQ(paste(data), kPasteSaved) << c.text.toStdString();
    EXPECT_EQ(namesIn(home.out()), QStringList{c.name}) << c.text.toStdString();
    EXPECT_EQ(readAll(home.out() + "/" + c.name), c.content) << c.text.toStdString();
  }
  // Two requests for seven pastes: the cases saved as text never asked for a title, not even the
  // one that begins with a titled page's address.
  EXPECT_EQ(server.paths(), (QList<QByteArray>{"/titled", "/untitled"}));
  // The request names the host and port of the link, not the loopback address it was sent to.
  EXPECT_EQ(server.requests().value(0).headers.value("host"), QStringLiteral("pages.test:%1").arg(server.port()));
  EXPECT_EQ(server.requests().value(0).headers.value("user-agent"), "QuillonLink");
}

TEST_F(ClipboardPasteTest, AnUnreachableTitleStillGivesAShortcut) {
  QMimeData data;
  data.setText("www.pages.test");  // asked over https; nothing answers TLS on port 443 here
  EXPECT_EQ(paste(data), kPasteSaved);
  // The address is stored as it was pasted, with no scheme added, although the title was asked for
  // over https.
  EXPECT_EQ(readAll(home.out() + "/" + kStamp + ".url"), "[InternetShortcut]\r\nURL=www.pages.test\r\n");
  EXPECT_EQ(addresses.hosts, QStringList{"www.pages.test"});
}

}  // namespace
}  // namespace ql::paste
