// The remote gallery and PDF viewer over real servers on 127.0.0.1: rclone
// for files, a logging PageServer to see what is fetched when. Each state
// checked is saved as a PNG in <build>/test-artifacts/webdav/.

#include "app/features/webdav_client/webdav_media_viewer.h"

#include "app/core/media/media_engine.h"
#include "app/core/media/media_player.h"
#include "tests/support/dav/dav_peers.h"
#include "tests/support/loop_turns.h"
#include "tests/support/page_server.h"
#include "tests/support/ui/view_harness.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QQuickItem>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ql {
namespace {

using test::ViewHarness;

const char kArea[] = "webdav";
const QString kUser = QStringLiteral("gallery-user");
const QString kPassword = QStringLiteral("gallery-pw");

QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }

QByteArray pngBytes(QColor color) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

WebDavEntry entry(const QString& base, const QString& name) {
  WebDavEntry e;
  e.name = name;
  e.href = base + QString::fromLatin1(QUrl::toPercentEncoding(name));
  return e;
}

class Gallery : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { harness.reset(); }

  QString png(const char* state) const { return QStringLiteral("%1-%2").arg(state).arg(GetParam()); }

  // The gallery shown over a page; true once its popup is open.
  bool show(WebDavGalleryRequest request) {
    harness = std::make_unique<ViewHarness>(QSize(GetParam(), 760));
    if (!harness->loadQml("import QtQuick\nItem { objectName: \"page\"; anchors.fill: parent }")) return false;
    shown = std::make_unique<QCoro::Task<void>>(showWebDavMediaViewer(harness->root(), std::move(request)));
    const bool open =
        harness->waitFor([&] { return prop(harness->findObject("webDavGalleryPopup"), "opened").toBool(); });
    if (!open) ADD_FAILURE() << harness->errors().join('\n').toStdString();
    return open;
  }
  QString textOf(const char* name) const { return prop(harness->findObject(name), "text").toString(); }

  std::unique_ptr<ViewHarness> harness;
  std::unique_ptr<QCoro::Task<void>> shown;
};

TEST_P(Gallery, TextsOverRcloneAndARefusedOne) {
  auto peer = test::startRclone(kUser, kPassword);
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  QFile f(peer->root() + "/notes.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("First line of the remote notes.\nВторая строка.\n");
  f.close();
  WebDavGalleryRequest request;
  request.baseUrl = peer->url();
  request.username = kUser;
  request.password = kPassword;
  // A folder and a file the gallery does not show stay out of its pages.
  WebDavEntry folder = entry(peer->url(), "sub");
  folder.isDir = true;
  request.entries = {folder, entry(peer->url(), "notes.txt"), entry(peer->url(), "archive.zip"),
                     entry(peer->url(), "gone.txt")};
  request.index = 1;
  ASSERT_TRUE(show(request));
  ASSERT_TRUE(harness->waitFor([&] { return textOf("remoteTextBody-0").startsWith("First line"); }))
      << textOf("remoteTextBody-0").toStdString();
  harness->settle();
  EXPECT_EQ(textOf("viewerTitle"), "notes.txt");
  EXPECT_EQ(textOf("viewerCounter"), "1/2");
  EXPECT_FALSE(harness->find("viewerShare")->isVisible());
  harness->savePng(kArea, png("gallery-text"));

  harness->click(harness->find("viewerRightArrow"));
  ASSERT_TRUE(harness->waitFor([&] { return textOf("remoteTextBody-1").contains("HTTP 404"); }))
      << textOf("remoteTextBody-1").toStdString() << " title " << textOf("viewerTitle").toStdString();
  harness->settle();
  EXPECT_EQ(textOf("remoteTextBody-1"), "Could not load: HTTP 404");
  EXPECT_EQ(textOf("viewerTitle"), "gone.txt");
  harness->savePng(kArea, png("gallery-text-404"));

  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  EXPECT_TRUE(harness->waitFor([&] { return shown->isReady(); }));
}

// Which neighbours are fetched ahead, seen in a logging server's requests:
// a picture is, an HTML page, an SVG drawing and a text are not.
TEST_P(Gallery, OnlyPictureNeighboursAreFetchedAhead) {
  test::PageServer server;
  const QString base = QStringLiteral("http://127.0.0.1:%1/dav/").arg(server.port());
  test::Route page;
  page.type = "text/html";
  page.body = "<html><body><h1>Remote page</h1></body></html>";
  test::Route drawing;
  drawing.type = "image/svg+xml";
  drawing.body =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40' "
      "fill='red'/></svg>";
  test::Route picture;
  picture.body = pngBytes(QColor(30, 136, 229));
  test::Route other = picture;
  other.body = pngBytes(QColor(67, 160, 71));
  // The proxy asks for the encrypted form; this server ignores it.
  server.route("/dav/a.html?enc=1", page);
  server.route("/dav/b.jpg?enc=1", picture);
  server.route("/dav/c.svg?enc=1", drawing);
  server.route("/dav/d.png?enc=1", other);
  server.route("/dav/e.md?enc=1", page);
  WebDavGalleryRequest request;
  request.baseUrl = base;
  request.username = kUser;
  request.password = kPassword;
  request.entries = {entry(base, "a.html"), entry(base, "b.jpg"), entry(base, "c.svg"), entry(base, "d.png"),
                     entry(base, "e.md")};
  request.index = 1;
  ASSERT_TRUE(show(request));
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* image = harness->find("photoImage");
    return image && prop(image, "status").toInt() == 1;
  }));
  harness->settle();
  harness->savePng(kArea, png("gallery-picture"));
  EXPECT_EQ(textOf("viewerTitle"), "b.jpg");
  // The shown picture only (its view may ask for it more than once).
  const auto asked = [&] {
    const QList<QByteArray> paths = server.paths();
    return QSet<QByteArray>(paths.begin(), paths.end());
  };
  EXPECT_EQ(asked(), QSet<QByteArray>{"/dav/b.jpg?enc=1"}) << server.paths().join(' ').toStdString();
  // Credentials reach the connection's own server.
  EXPECT_TRUE(server.requests().front().headers.value("authorization").startsWith("Basic "));

  // On the drawing: both neighbours are pictures and come ahead.
  QTest::keyClick(&harness->view(), Qt::Key_Right);
  ASSERT_TRUE(harness->waitFor([&] { return server.paths().contains("/dav/d.png?enc=1"); }));
  ASSERT_TRUE(harness->waitFor([&] { return server.paths().contains("/dav/c.svg?enc=1"); }));
  harness->settle(600);
  harness->savePng(kArea, png("gallery-svg"));

  // On the second picture: its neighbours are the drawing (already shown)
  // and a text, neither fetched again nor ahead.
  const qsizetype before = server.paths().size();
  QTest::keyClick(&harness->view(), Qt::Key_Right);
  harness->settle(800);
  QList<QByteArray> later = server.paths().mid(before);
  EXPECT_FALSE(later.contains("/dav/e.md?enc=1"));
  EXPECT_FALSE(later.contains("/dav/c.svg?enc=1"));
  EXPECT_FALSE(server.paths().contains("/dav/a.html?enc=1"));

  // Back to the first page: the HTML page is fetched once it is shown.
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(&harness->view(), Qt::Key_Left);
    harness->settle(300);
  }
  ASSERT_TRUE(harness->waitFor([&] { return server.paths().contains("/dav/a.html?enc=1"); }));
  harness->settle(600);
  harness->savePng(kArea, png("gallery-html"));
  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  EXPECT_TRUE(harness->waitFor([&] { return shown->isReady(); }));
}

// An encrypting file server's video plays and seeks in the gallery: the
// player gets the proxy's local address, which decrypts on the way.
TEST_P(Gallery, AnEncryptedVideoPlaysAndSeeksThroughTheProxy) {
  // Pictures, but no sound device on a test machine.
  prepareMediaEngine({.nullAudio = true});
  auto peer = test::startOwnServer(kUser, kPassword, test::OwnServerOptions{});
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=15", "-c:v",
                          "mpeg4", "-g", "15", peer->root() + "/clip.mp4"});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  WebDavGalleryRequest request;
  request.baseUrl = peer->url();
  request.username = kUser;
  request.password = kPassword;
  request.encrypted = true;
  request.entries = {entry(peer->url(), "clip.mp4")};
  ASSERT_TRUE(show(request));
  QObject* page = nullptr;
  ASSERT_TRUE(harness->waitFor([&] {
    page = harness->findObject("videoPlayerPage");
    return page != nullptr;
  }));
  EXPECT_TRUE(prop(page, "url").toString().startsWith("http://127.0.0.1:"));
  EXPECT_TRUE(prop(page, "headers").toStringList().isEmpty());
  auto* player = qvariant_cast<MediaPlayer*>(prop(page, "player"));
  ASSERT_TRUE(player);
  ASSERT_TRUE(harness->waitFor([&] { return player->ready() && player->duration() > 0; })) << player->failed();
  EXPECT_NEAR(player->duration(), 3000, 150);
  player->seek(2000);
  ASSERT_TRUE(harness->waitFor([&] { return player->position() >= 1900; })) << player->position();
  EXPECT_FALSE(player->failed());
  harness->settle();
  harness->savePng(kArea, png("gallery-video"));
  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  EXPECT_TRUE(harness->waitFor([&] { return shown->isReady(); }));
}

// Deleting sends a DELETE to the server: the file goes there, the gallery
// moves on, and deleting the last item closes it.
TEST_P(Gallery, DeletingRemovesTheRemoteFile) {
  auto peer = test::startRclone(kUser, kPassword);
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  for (const char* name : {"one.txt", "two.txt"}) {
    QFile f(peer->root() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("text of ") + name);
  }
  WebDavGalleryRequest request;
  request.baseUrl = peer->url();
  request.username = kUser;
  request.password = kPassword;
  request.entries = {entry(peer->url(), "one.txt"), entry(peer->url(), "two.txt")};
  request.index = 5;  // beyond the list: the last item
  ASSERT_TRUE(show(request));
  ASSERT_TRUE(harness->waitFor([&] { return textOf("remoteTextBody-1") == "text of two.txt"; }));
  EXPECT_EQ(textOf("viewerTitle"), "two.txt");
  const auto asking = [&] { return prop(harness->findObject("viewerDeleteDialog"), "opened").toBool(); };

  harness->click(harness->find("viewerDelete"));
  ASSERT_TRUE(harness->waitFor(asking));
  harness->settle();
  EXPECT_EQ(prop(harness->findObject("dialogText"), "text").toString(), QStringLiteral("Delete “two.txt”?"));
  harness->savePng(kArea, png("gallery-delete-question"));
  harness->click(harness->find("confirm"));
  ASSERT_TRUE(harness->waitFor([&] { return textOf("viewerTitle") == "one.txt"; }));
  EXPECT_FALSE(QFile::exists(peer->root() + "/two.txt"));
  EXPECT_TRUE(QFile::exists(peer->root() + "/one.txt"));
  EXPECT_FALSE(harness->find("viewerCounter")->isVisible());
  ASSERT_TRUE(harness->waitFor([&] { return harness->findObject("viewerDeleteDialog") == nullptr; }));

  harness->click(harness->find("viewerDelete"));
  ASSERT_TRUE(harness->waitFor(asking));
  harness->click(harness->find("confirm"));
  ASSERT_TRUE(harness->waitFor([&] { return shown->isReady(); }));
  EXPECT_FALSE(QFile::exists(peer->root() + "/one.txt"));
}

INSTANTIATE_TEST_SUITE_P(Widths, Gallery, ::testing::Values(719, 1100),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

TEST(WebDavGalleryKind, FirstMatchWins) {
  const std::pair<const char*, const char*> cases[] = {
      {"clip.mp4", "video"},  {"stream.ts", "video"}, {"Page.MHT", "html"},
      {"index.html", "html"}, {"notes.txt", "text"},  {"logo.svg", "svg"},
      {"photo.JPG", "image"}, {"report.pdf", ""},     {"archive.zip", ""},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(webDavGalleryKind(name), kind) << name;
}

// What a remote text or page becomes: caps, the note, saved pages by their
// name in any case, refused statuses and failures without an answer.
TEST(WebDavRemoteText, CapsConvertsAndReportsFailures) {
  test::PageServer server;
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
  const QByteArray mht =
      "Content-Type: multipart/related; boundary=b1\n\n--b1\nContent-Type: text/html\n\n<i>saved</i>\n--b1--\n";
  const auto route = [&](const QByteArray& path, QByteArray body, int status = 200) {
    test::Route r;
    r.type = "text/plain";
    r.status = status;
    r.body = std::move(body);
    server.route(path, r);
  };
  const QByteArray big = QByteArray(WebDavRemoteText::kTextCap, 'a') + QByteArray(WebDavRemoteText::kTextCap, 'b');
  route("/big.txt", big);
  route("/exact.txt", QByteArray(WebDavRemoteText::kTextCap, 'c'));
  route("/bad-utf8.txt", "ok \xff end");
  route("/page.MHT", mht);
  route("/page.html", mht);
  route("/missing.txt", "not here", 404);
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused = QStringLiteral("http://127.0.0.1:%1/x.txt").arg(closed.serverPort());
  closed.close();

  struct Case {
    const char* what;
    QString url;
    bool html;
    QString name;
    std::function<void(const WebDavRemoteText&)> check;
  };
  const QString note = QStringLiteral("\n\n… (показан первый 1 МБ)");
  const Case cases[] = {
      {"a 2 MiB text shows its first MiB and the note", base + "/big.txt", false, "big.txt",
       [&](const WebDavRemoteText& t) { EXPECT_EQ(t.text(), QString(WebDavRemoteText::kTextCap, 'a') + note); }},
      {"exactly the cap: no note", base + "/exact.txt", false, "exact.txt",
       [&](const WebDavRemoteText& t) { EXPECT_EQ(t.text(), QString(WebDavRemoteText::kTextCap, 'c')); }},
      {"malformed UTF-8 replaced", base + "/bad-utf8.txt", false, "bad-utf8.txt",
       [&](const WebDavRemoteText& t) { EXPECT_EQ(t.text(), QStringLiteral("ok \uFFFD end")); }},
      {"an upper-case MHT name is converted", base + "/page.MHT", true, "page.MHT",
       [&](const WebDavRemoteText& t) { EXPECT_EQ(t.text(), QStringLiteral("<i>saved</i>\n")); }},
      {"an HTML name is shown as it is", base + "/page.html", true, "page.html",
       [&](const WebDavRemoteText& t) { EXPECT_EQ(t.text(), QString::fromLatin1(mht)); }},
      {"a refused status", base + "/missing.txt", false, "missing.txt",
       [&](const WebDavRemoteText& t) {
         EXPECT_EQ(t.httpStatus(), 404);
         EXPECT_TRUE(t.text().isEmpty());
       }},
      {"no answer at all", refused, false, "x.txt",
       [&](const WebDavRemoteText& t) {
         EXPECT_EQ(t.httpStatus(), 0);
         EXPECT_FALSE(t.errorText().isEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebDavRemoteText text;
    text.setHtml(c.html);
    text.setName(c.name);
    text.setUrl(c.url);
    ASSERT_TRUE(test::spinUntil([&] { return !text.loading(); }));
    c.check(text);
  }
}

class PdfViewer : public ::testing::TestWithParam<int> {};

TEST_P(PdfViewer, ShowsTheDownloadAndRemovesItOnClose) {
  auto peer = test::startRclone(kUser, kPassword);
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  {
    QPdfWriter writer(peer->root() + "/report.pdf");
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter p(&writer);
    p.fillRect(QRect(20, 20, 380, 60), QColor(30, 136, 229));
    QFont font = p.font();
    font.setPixelSize(28);
    p.setFont(font);
    p.drawText(QRect(20, 120, 380, 60), Qt::AlignLeft, QStringLiteral("Remote report"));
  }
  QTemporaryDir temp;
  WebDavGalleryRequest request;
  request.baseUrl = peer->url();
  request.username = kUser;
  request.password = kPassword;
  request.entries = {entry(peer->url(), "report.pdf"), entry(peer->url(), "missing.pdf")};
  request.tempDir = temp.path();
  // A copy "Open in system" handed on earlier stays what it was.
  const QString handedOn = temp.filePath("report.pdf");
  {
    QFile f(handedOn);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the system's program has this one open");
  }
  const QString copy = temp.filePath("report (2).pdf");

  auto harness = std::make_unique<ViewHarness>(QSize(GetParam(), 760));
  ASSERT_TRUE(harness->loadQml("import QtQuick\nItem { objectName: \"page\"; anchors.fill: parent }"));
  QCoro::Task<void> shown = showWebDavPdfViewer(harness->root(), request);
  ASSERT_TRUE(harness->waitFor([&] { return prop(harness->findObject("webDavPdfPopup"), "opened").toBool(); }))
      << harness->errors().join('\n').toStdString();
  ASSERT_TRUE(harness->waitFor([&] { return harness->findObject("pdfPages") != nullptr; }));
  harness->settle(800);
  EXPECT_TRUE(QFile::exists(copy));
  EXPECT_EQ(prop(harness->findObject("pdfTitle"), "text").toString(), "report.pdf");
  harness->savePng(kArea, QStringLiteral("pdf-viewer-%1").arg(GetParam()));
  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  ASSERT_TRUE(harness->waitFor([&] { return shown.isReady(); }));
  EXPECT_TRUE(harness->waitFor([&] { return !QFile::exists(copy); }));

  // A file the server does not have: the failure, and nothing left behind.
  request.index = 1;
  QCoro::Task<void> failed = showWebDavPdfViewer(harness->root(), request);
  ASSERT_TRUE(harness->waitFor([&] { return prop(harness->findObject("pdfFailed"), "visible").toBool(); }));
  harness->settle();
  EXPECT_EQ(prop(harness->findObject("pdfFailed"), "text").toString(), "Could not download the PDF");
  harness->savePng(kArea, QStringLiteral("pdf-viewer-failed-%1").arg(GetParam()));
  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  ASSERT_TRUE(harness->waitFor([&] { return failed.isReady(); }));
  harness->settle();
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"report.pdf"});
  QFile kept(handedOn);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "the system's program has this one open");
}

INSTANTIATE_TEST_SUITE_P(Widths, PdfViewer, ::testing::Values(719, 1100),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

}  // namespace
}  // namespace ql
