// The text, link and HTML pages as the file viewer shows them, driven with
// real mouse events; a PNG of each state checked goes to
// <build>/test-artifacts/views/.
#include "app/core/capture/mht_builder.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/features/file_viewer/link_opener.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// A null object gives an invalid QVariant, whose toBool() is false and toInt() is 0. The waits
// below rely on this to poll for an object that does not exist yet without crashing.
QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }

// Each test writes a file into the temporary folder, loads a page over it with show(), finds items
// by object name and judges the result by what is drawn and by the openUrl calls that reached the
// fake host.
class Pages : public ::testing::Test {
 protected:
  // The name "opener" is how the QML in the tests refers to the link opener, as in "linkOpener:
  // opener", so it must be set before a page is loaded.
  Pages() : channel(host, host), opener(channel, {}) { harness.setViewModel(QStringLiteral("opener"), &opener); }

  // Returns the full path. Opening for writing truncates, so a second write under the same name
  // replaces the first. The file is closed when this returns, so the page then reads complete
  // content.
  QString write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  // The page filling a frame with the application's accent (AppRoot.qml).
  bool show(QString qml) {
    // The properties go in after the first brace, so the outermost element gets them: "HtmlDocView
    // { document: HtmlDocument {" fills its parent through HtmlDocView and leaves the nested
    // element alone. The text passed in must therefore contain a brace.
    qml.insert(qml.indexOf('{') + 1, QStringLiteral(" anchors.fill: parent;"));
    const bool loaded = harness.loadQml(
        "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\nimport Quillon.FileViewer\n"
        "Item {\nMaterial.accent: Material.Green\n" +
        qml.toUtf8() + "\n}");
    // A load error is recorded here with its text but does not stop the test. Callers wrap the
    // call in ASSERT_TRUE for that.
    if (!loaded) ADD_FAILURE() << harness.errors().join('\n');
    return loaded;
  }

  // Clicks the first occurrence of `needle` in a text item.
  void clickText(QQuickItem* edit, const QString& needle) {
    // A failed ASSERT leaves this helper only, and the test goes on. The caller's own wait for the
    // effect of the click is what stops it then.
    ASSERT_TRUE(edit);
    QString plain;
    // getText and positionToRectangle are called by name through the meta-object, so no private Qt
    // Quick header is needed. The text comes back without formatting, and its offsets are the
    // positions that positionToRectangle takes.
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                              Q_ARG(int, prop(edit, "length").toInt()));
    const qsizetype at = plain.indexOf(needle);
    ASSERT_GE(at, 0) << plain;
    QRectF rect;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, int(at) + 3));
    // The rectangle is in the item's coordinates, while the mouse event needs a point in the
    // window. Scrolling or margins would shift the click without this mapping.
    const QPoint point = edit->mapToScene(rect.center()).toPoint();
    QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier, point);
  }

  QStringList opened() const {
    QStringList out;
    for (const auto& call : host.callsOf(QStringLiteral("openUrl"))) out << call.args.value("url").toString();
    return out;
  }

  // Members are built in this order and destroyed in reverse: the channel needs the host, the
  // opener needs the channel, and the harness goes first because its QML still refers to the
  // opener.
  QTemporaryDir dir;
  FakeHost host;
  VpnPlatformChannel channel;
  LinkOpener opener;
  ViewHarness harness{QSize(420, 560)};
};

TEST_F(Pages, TextPageShowsTheFileWithLinksThatOpenInTheBrowser) {
  const QString path = write(QStringLiteral("notes.txt"),
                             "Shopping list\n"
                             "  - bread, milk\n"
                             "Recipe: https://example.com/recipes/bread?lang=en.\n"
                             "<b>markup stays text</b>\n");
  // The path is pasted into a QML string literal without escaping, so file names used here must be
  // free of quotes and backslashes.
  ASSERT_TRUE(show("TextFileView { path: \"" + path + "\"; linkOpener: opener }"));
  QQuickItem* edit = harness.find(QStringLiteral("linkifiedEdit"));
  // The item is looked up once, just after loading, so it has to exist by then. If it does not,
  // the null check lets the wait run out and the test fails here.
  ASSERT_TRUE(harness.waitFor([&] { return edit && edit->isVisible(); }));
  harness.settle();
  // A link inside ordinary text does not bring up the button; that belongs to shortcut files,
  // tested below.
  EXPECT_FALSE(harness.find(QStringLiteral("openLinkButton"))->isVisible());
  harness.savePng(QStringLiteral("views"), QStringLiteral("text-file"));

  clickText(edit, QStringLiteral("https://example.com"));
  ASSERT_TRUE(harness.waitFor([&] { return !opened().isEmpty(); }));
  // The full stop that ends the sentence in the file is not part of the address. Comparing the
  // whole list also shows that one click opens one link.
  EXPECT_EQ(opened(), QStringList{"https://example.com/recipes/bread?lang=en"});

  // The selection menu: select all, then copy.
  const auto openMenu = [&] {
    // The point lies near the top left, over the text. The lambda returns the wait's result, so
    // each use can be asserted before anything in the menu is clicked.
    QTest::mouseClick(&harness.view(), Qt::RightButton, Qt::NoModifier, QPoint(60, 30));
    return harness.waitFor([&] { return prop(harness.findObject(QStringLiteral("textMenu")), "opened").toBool(); });
  };
  ASSERT_TRUE(openMenu());
  harness.settle();
  // Nothing is selected yet, so there is nothing to copy. After "select all" the same item has to
  // work.
  EXPECT_FALSE(prop(harness.findObject(QStringLiteral("textMenuCopy")), "enabled").toBool());
  harness.savePng(QStringLiteral("views"), QStringLiteral("text-menu"));
  harness.click(harness.find(QStringLiteral("textMenuSelectAll")));
  // The menu must be gone before the next right click, or that click would meet the open menu and
  // not the text.
  ASSERT_TRUE(
      harness.waitFor([&] { return !prop(harness.findObject(QStringLiteral("textMenu")), "visible").toBool(); }));
  harness.settle();
  ASSERT_TRUE(openMenu());
  harness.click(harness.find(QStringLiteral("textMenuCopy")));
  // The clipboard is polled because the click is handled by the event loop. The first line with
  // its line break shows that the copy starts at the top and keeps the lines apart.
  EXPECT_TRUE(harness.waitFor([] { return QGuiApplication::clipboard()->text().startsWith("Shopping list\n"); }))
      << QGuiApplication::clipboard()->text();
  EXPECT_TRUE(harness.errors().isEmpty()) << harness.errors().join('\n');
}

TEST_F(Pages, ShortcutPageOffersItsAddressAndOpensOnlyWebAddresses) {
  struct Case {
    const char* name;
    QByteArray content;
    // An empty string means that the button is shown but a click on it must not reach the host.
    // Other text is the exact address expected.
    const char* opened;  // nullptr: no button
  };
  const Case cases[] = {
      {"site.url", "[InternetShortcut]\r\nURL=example.com/page\r\n", "https://example.com/page"},
      {"bare.URL", "[InternetShortcut]\r\nIconIndex=0\r\n", nullptr},
      {"script.url", "[InternetShortcut]\r\nURL=file:///home/u/run.sh\r\n", ""},
      {"not-a-shortcut.txt", "URL=https://example.com/\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host lives through the whole loop. Without this the address opened for site.url would
    // still be listed when script.url expects an empty list.
    host.clearCalls();
    const QString path = write(QString::fromLatin1(c.name), c.content);
    ASSERT_TRUE(show("TextFileView { path: \"" + path + "\"; linkOpener: opener }"));
    QQuickItem* button = harness.find(QStringLiteral("openLinkButton"));
    ASSERT_TRUE(harness.waitFor([&] { return harness.find(QStringLiteral("linkifiedEdit"))->isVisible(); }));
    harness.settle();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->isVisible(), c.opened != nullptr);
    if (c.opened == nullptr) continue;
    if (QString::fromLatin1(c.name) == "site.url")
      harness.savePng(QStringLiteral("views"), QStringLiteral("url-shortcut"));
    harness.click(button);
    // A refused address gives no event to wait for, so both outcomes get the same fixed time
    // before the calls are read.
    harness.settle(200);
    EXPECT_EQ(opened(), QString::fromLatin1(c.opened).isEmpty() ? QStringList{} : QStringList{c.opened});
  }
}

TEST_F(Pages, TextPageSaysWhyAFileCannotBeRead) {
  // The file is not created, so reading fails. No linkOpener is given either, and the page has to
  // load without one.
  ASSERT_TRUE(show("TextFileView { path: \"" + dir.filePath("gone.txt") + "\" }"));
  QQuickItem* edit = harness.find(QStringLiteral("linkifiedEdit"));
  ASSERT_TRUE(harness.waitFor([&] { return edit && edit->isVisible(); }));
  QString plain;
  QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                            Q_ARG(int, prop(edit, "length").toInt()));
  // The failure appears in the same text item that otherwise holds the file's content: the page's
  // own wording followed by the system's reason.
  EXPECT_EQ(plain, QStringLiteral("Не удалось прочитать файл: No such file or directory"));
  harness.settle();
  harness.savePng(QStringLiteral("views"), QStringLiteral("text-read-failure"));
}

TEST_F(Pages, LongTextEndsWithTheCapNote) {
  QByteArray big;
  // Whole lines are added until the size passes 1048576 bytes (1024 * 1024), so the file is over
  // the cap by no more than one line.
  for (int line = 1; big.size() <= 1048576; ++line) big += "line " + QByteArray::number(line) + " of a long log\n";
  ASSERT_TRUE(show("TextFileView { path: \"" + write("big.log", big) + "\" }"));
  QQuickItem* edit = harness.find(QStringLiteral("linkifiedEdit"));
  // A megabyte of text takes far longer to lay out than the short files above, hence the longer
  // limit.
  ASSERT_TRUE(harness.waitFor([&] { return edit && edit->isVisible(); }, 30000));
  QObject* scroll = harness.findObject(QStringLiteral("textScroll"));
  ASSERT_TRUE(scroll);
  // The scroll offset at which the last line meets the bottom edge: a content height of 1000 in a
  // view of 560 would give 440. It must be positive, or the text would fit and there would be
  // nothing to scroll.
  const double end = prop(scroll, "contentHeight").toDouble() - prop(scroll, "height").toDouble();
  ASSERT_GT(end, 0);
  scroll->setProperty("contentY", end);
  harness.settle();
  harness.savePng(QStringLiteral("views"), QStringLiteral("text-capped-end"));
  QString plain;
  QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                            Q_ARG(int, prop(edit, "length").toInt()));
  // On failure only the last 80 characters are printed, not the whole megabyte.
  EXPECT_TRUE(plain.endsWith(QStringLiteral("… (показан первый 1 МБ)"))) << plain.right(80);
}

TEST_F(Pages, AutomaticPageShowsTextButNotBinaryContent) {
  // The same page is loaded for both files, with the path put in place of %1. The fallback is a
  // Component, so its label exists only once the page creates it, and a null lookup proves that it
  // was not used.
  const char* qml =
      "AutoTextView { path: \"%1\"; fallback: Component { Label { objectName: \"noPreview\"; text: \"No preview\"; "
      "color: \"white\"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter } } }";
  ASSERT_TRUE(show(QString::fromLatin1(qml).arg(write("README", "Plain text without a known extension.\n"))));
  ASSERT_TRUE(harness.waitFor([&] { return harness.find(QStringLiteral("linkifiedEdit"))->isVisible(); }));
  EXPECT_EQ(harness.find(QStringLiteral("noPreview")), nullptr);
  harness.settle();
  harness.savePng(QStringLiteral("views"), QStringLiteral("auto-text"));

  // The literal is split after \x7f because the E that follows would be read as another hex digit.
  // The length of 10 is given because the content holds zero bytes, at which a plain C string
  // would end.
  ASSERT_TRUE(show(QString::fromLatin1(qml).arg(write("data.bin", QByteArray("\x7f"
                                                                             "ELF\x02\x01\x01\0\0\0",
                                                                             10)))));
  ASSERT_TRUE(harness.waitFor([&] { return harness.find(QStringLiteral("noPreview")) != nullptr; }));
  // The text body is still in the item tree after the fallback appears, so it is checked for being
  // hidden, not for being absent.
  EXPECT_FALSE(harness.find(QStringLiteral("textFileBody"))->isVisible());
  harness.settle();
  harness.savePng(QStringLiteral("views"), QStringLiteral("auto-text-fallback"));
}

// The colour sits inside the limits used when the drawn pixels are counted below: red above 200,
// green and blue under 40.
QByteArray redPng() {
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(QColor(220, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

TEST_F(Pages, SavedPageShowsItsOwnPicturesAndFetchesNothing) {
  // Anything the page names outside itself points at this server.
  QTcpServer server;
  // With no port given the system picks a free one, so the address below can be put together only
  // after listening has begun.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    // One signal may stand for several waiting connections, so all of them are taken. They are
    // counted and dropped without an answer.
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->deleteLater();
    }
  });
  const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  const QString html = "<html><body style=\"background-image:url(" + remote +
                       "/bg.png)\"><h1>Saved page</h1>"
                       "<p>A paragraph of the page, with <a href=\"https://example.com/\">a link</a>.</p>"
                       "<img src=\"" +
                       remote + "/red.png\"><img src=\"" + remote +
                       "/tracker.gif\" width=\"1\" height=\"1\">"
                       "<table background=\"" +
                       remote + "/t.png\"><tr><td>cell</td></tr></table></body></html>";
  // The archive holds red.png under its remote address. The page also names bg.png, tracker.gif
  // and t.png, which the archive lacks, so a page that went to the network for them would be
  // counted by the server.
  const QByteArray mht = mhtDocument(html, remote + "/page.html", {{remote + "/red.png", "image/png", redPng()}});

  ASSERT_TRUE(show("HtmlDocView { document: HtmlDocument { path: \"" + write("page.mht", mht) + "\" } }"));
  QQuickItem* page = harness.find(QStringLiteral("htmlText"));
  ASSERT_TRUE(harness.waitFor([&] { return page && page->isVisible(); }));
  // A longer settle than elsewhere, so that a stray request has time to reach the server before
  // the connections are compared with zero.
  harness.settle(800);
  harness.savePng(QStringLiteral("views"), QStringLiteral("html-page"));
  EXPECT_FALSE(harness.find(QStringLiteral("htmlUnavailable"))->isVisible());

  // The picture from inside the page is drawn.
  const QImage shot = harness.grab();
  int red = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 40 && c.blue() < 40) ++red;
    }
  }
  // The picture has 40 * 40 = 1600 pixels, and more than 800 must be found. That leaves room for
  // blended edges but not for a missing picture.
  EXPECT_GT(red, 40 * 40 / 2);
  EXPECT_EQ(connections, 0);
  EXPECT_TRUE(harness.errors().isEmpty()) << harness.errors().join('\n');
}

TEST_F(Pages, HtmlPageShowsTheGlobeWhenThePageCannotBeHad) {
  // The byte 0xff cannot occur in UTF-8, so the file exists and opens but cannot be decoded as
  // that text.
  ASSERT_TRUE(show("HtmlDocView { document: HtmlDocument { path: \"" + write("bad.html", "<p>\xff</p>") + "\" } }"));
  QQuickItem* icon = harness.find(QStringLiteral("htmlUnavailable"));
  ASSERT_TRUE(harness.waitFor([&] { return icon && icon->isVisible(); }));
  EXPECT_FALSE(harness.find(QStringLiteral("htmlScroll"))->isVisible());
  harness.settle();
  harness.savePng(QStringLiteral("views"), QStringLiteral("html-unavailable"));

  // Waiting for a page from elsewhere: the spinner.
  ASSERT_TRUE(show("HtmlDocView { document: HtmlDocument { } }"));
  // There is no wait here: a document without a path has to show the spinner as soon as the page
  // is loaded. The items are looked up again because show() has loaded a new page.
  EXPECT_TRUE(harness.find(QStringLiteral("htmlLoading"))->isVisible());
  EXPECT_FALSE(harness.find(QStringLiteral("htmlUnavailable"))->isVisible());
  harness.settle();
  harness.savePng(QStringLiteral("views"), QStringLiteral("html-loading"));
}

}  // namespace
}  // namespace ql::test
