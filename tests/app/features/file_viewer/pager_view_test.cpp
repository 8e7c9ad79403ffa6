// The file viewer as the user sees it, under the test display: paging
// from a picture to an SVG drawing, a PDF and a text file, the fallback
// page's Open, the delete question, the empty viewer. A PNG of each state
// checked, at a narrow and a wide window, goes to
// <build>/test-artifacts/viewers/.
#include "app/features/file_viewer/file_viewer_model.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QFile>
#include <QImage>
#include <QMatrix4x4>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {
namespace {

QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }

class Viewer : public ::testing::TestWithParam<int> {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  QString photo() {
    // A landscape picture with a sky, a sun and a field.
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(QColor(120, 180, 235));
    QPainter p(&image);
    p.fillRect(QRect(0, 520, 1200, 280), QColor(70, 150, 60));
    p.setBrush(QColor(250, 210, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(900, 200), 90, 90);
    p.end();
    const QString path = dir.filePath("garden.jpg");
    EXPECT_TRUE(image.save(path, "JPEG", 90));
    return path;
  }

  QString drawing() {
    return write("plan.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 120'>"
                 "<rect x='10' y='10' width='180' height='100' rx='12' fill='#1e88e5'/>"
                 "<circle cx='60' cy='60' r='30' fill='#ffca28'/>"
                 "<polygon points='110,90 150,30 190,90' fill='#e53935'/></svg>");
  }

  QString pdf() {
    const QString path = dir.filePath("report.pdf");
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter p(&writer);
    QFont font = p.font();
    font.setPixelSize(28);
    p.setFont(font);
    p.fillRect(QRect(20, 20, 380, 60), QColor(30, 136, 229));
    p.setPen(Qt::black);
    p.drawText(QRect(20, 120, 380, 60), Qt::AlignLeft, QStringLiteral("Quarterly report"));
    p.fillRect(QRect(20, 220, 250, 16), QColor(200, 200, 200));
    p.fillRect(QRect(20, 260, 320, 16), QColor(200, 200, 200));
    writer.newPage();
    p.drawText(QRect(20, 120, 380, 60), Qt::AlignLeft, QStringLiteral("Page two"));
    p.end();
    return path;
  }

  FileViewerOptions options(QStringList files, int index) {
    FileViewerOptions o;
    o.files = std::move(files);
    o.initialIndex = index;
    o.opener = &opener;
    o.share = &share;
    o.storedFit = [this] { return storedFit; };
    o.storeFit = [this](std::string mode) { storedFits.push_back(std::move(mode)); };
    o.onDelete = [this](QString path) -> QCoro::Task<bool> {
      deleted << path;
      co_return deleteAnswer;
    };
    return o;
  }

  // The viewer over `files`, in a window `GetParam()` pixels wide.
  bool show(QStringList files, int index) {
    harness.reset();
    model = std::make_unique<FileViewerModel>(options(std::move(files), index));
    harness = std::make_unique<ViewHarness>(QSize(GetParam(), GetParam() > 1000 ? 760 : 900));
    harness->setViewModel(QStringLiteral("vm"), model.get());
    const bool loaded = harness->loadQml(
        "import QtQuick\nimport Quillon.FileViewer\n"
        "FileViewerView { anchors.fill: parent; viewModel: vm }");
    if (!loaded) ADD_FAILURE() << harness->errors().join('\n');
    return loaded;
  }

  QString png(const char* name) const { return QStringLiteral("%1-%2").arg(QString::fromLatin1(name)).arg(GetParam()); }

  // The page now current in the pager.
  QQuickItem* currentPage() const {
    QObject* list = harness->findObject(QStringLiteral("viewerPages"));
    return list ? qvariant_cast<QQuickItem*>(list->property("currentItem")) : nullptr;
  }
  QString currentKind() const {
    QQuickItem* page = currentPage();
    return page ? page->property("kind").toString() : QString();
  }
  QString title() const { return prop(harness->findObject(QStringLiteral("viewerTitle")), "text").toString(); }
  QString counter() const { return prop(harness->findObject(QStringLiteral("viewerCounter")), "text").toString(); }
  QQuickItem* inPage(const QString& name) const {
    QQuickItem* page = currentPage();
    return page ? qobject_cast<QQuickItem*>(findNamedObject(page, name)) : nullptr;
  }
  void key(Qt::Key k, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&harness->view(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&harness->view(), &release);
  }

  QTemporaryDir dir;
  RecordingSystemOpener opener;
  RecordingShareSheet share;
  std::string storedFit = "zoom";
  std::vector<std::string> storedFits;
  QStringList deleted;
  bool deleteAnswer = true;
  // The view goes before the model it binds.
  std::unique_ptr<FileViewerModel> model;
  std::unique_ptr<ViewHarness> harness;

  void TearDown() override {
    harness.reset();
    model.reset();
  }
};

TEST_P(Viewer, PagesFromAPictureToADrawingAPdfAndText) {
  const QString txt = write("notes.txt", "Shopping list\n  - bread\n  - milk\nSee https://example.com/list\n");
  ASSERT_TRUE(show({photo(), drawing(), pdf(), txt}, 0));
  QQuickItem* image = nullptr;
  ASSERT_TRUE(harness->waitFor([&] {
    image = inPage(QStringLiteral("photoImage"));
    return image && prop(image, "status").toInt() == 1;  // Image.Ready
  }));
  harness->settle();
  EXPECT_EQ(currentKind(), QStringLiteral("image"));
  EXPECT_EQ(title(), QStringLiteral("garden.jpg"));
  EXPECT_EQ(counter(), QStringLiteral("1/4"));
  // A stored fit of "zoom" reads as fit: the picture is contained and
  // centred, and the fit button is lit.
  EXPECT_EQ(model->fit(), QStringLiteral("fit"));
  EXPECT_LE(image->width(), harness->root()->width() + 0.5);
  EXPECT_TRUE(prop(inPage(QStringLiteral("fitButtonFit")), "lit").toBool());
  EXPECT_FALSE(harness->find(QStringLiteral("viewerLeftArrow"))->isVisible());
  EXPECT_TRUE(harness->find(QStringLiteral("viewerRightArrow"))->isVisible());
  harness->savePng(QStringLiteral("viewers"), png("pager-1-jpg"));

  // The fit bar asks the owner, which stores the mode.
  harness->click(inPage(QStringLiteral("fitButtonHeight")));
  ASSERT_TRUE(harness->waitFor([&] { return model->fit() == QStringLiteral("height"); }));
  EXPECT_EQ(storedFits, std::vector<std::string>{"height"});
  harness->settle();
  harness->savePng(QStringLiteral("viewers"), png("pager-1-jpg-height"));
  harness->click(inPage(QStringLiteral("fitButtonFit")));
  ASSERT_TRUE(harness->waitFor([&] { return model->fit() == QStringLiteral("fit"); }));

  harness->click(harness->find(QStringLiteral("viewerRightArrow")));
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* svg = inPage(QStringLiteral("svgImage"));
    return currentKind() == QStringLiteral("svg") && svg && prop(svg, "status").toInt() == 1;
  }));
  harness->settle();
  EXPECT_EQ(counter(), QStringLiteral("2/4"));
  EXPECT_EQ(title(), QStringLiteral("plan.svg"));
  harness->savePng(QStringLiteral("viewers"), png("pager-2-svg"));

  // A tap on the page hides both arrows, the next shows them again.
  harness->click(inPage(QStringLiteral("svgImage")));
  ASSERT_TRUE(harness->waitFor([&] { return !harness->find(QStringLiteral("viewerLeftArrow"))->isVisible(); }));
  EXPECT_FALSE(harness->find(QStringLiteral("viewerRightArrow"))->isVisible());
  harness->settle();
  harness->savePng(QStringLiteral("viewers"), png("pager-arrows-hidden"));
  QTest::qWait(600);  // not a double tap
  QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier, QPoint(GetParam() / 2, 100));
  ASSERT_TRUE(harness->waitFor([&] { return harness->find(QStringLiteral("viewerLeftArrow"))->isVisible(); }));

  key(Qt::Key_Right);
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* page = inPage(QStringLiteral("pdfPageImage"));
    return currentKind() == QStringLiteral("pdf") && page && page->width() > 0;
  }));
  harness->settle(600);
  EXPECT_EQ(counter(), QStringLiteral("3/4"));
  EXPECT_FALSE(inPage(QStringLiteral("pdfUnavailable"))->isVisible());
  // The page is drawn: dark text on white paper.
  const QImage shot = harness->grab();
  int white = 0, dark = 0;
  for (int y = shot.height() / 4; y < shot.height() * 3 / 4; y += 2) {
    for (int x = 0; x < shot.width(); x += 2) {
      const int g = qGray(shot.pixel(x, y));
      white += g > 245;
      dark += g < 60;
    }
  }
  EXPECT_GT(white, 1000);
  EXPECT_GT(dark, 20);
  harness->savePng(QStringLiteral("viewers"), png("pager-3-pdf"));

  // Holding the key: the repeats are not pages.
  key(Qt::Key_Right);
  key(Qt::Key_Right, true);
  key(Qt::Key_Right, true);
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* text = inPage(QStringLiteral("linkifiedEdit"));
    return currentKind() == QStringLiteral("text") && text && text->isVisible();
  }));
  harness->settle();
  EXPECT_EQ(counter(), QStringLiteral("4/4"));
  EXPECT_FALSE(harness->find(QStringLiteral("viewerRightArrow"))->isVisible());
  harness->savePng(QStringLiteral("viewers"), png("pager-4-txt"));

  // Nothing past the last page.
  key(Qt::Key_Right);
  harness->settle(400);
  EXPECT_EQ(model->pager()->index(), 3);

  // Share hands the current file on.
  harness->click(harness->find(QStringLiteral("viewerShare")));
  EXPECT_EQ(share.shared, QStringList{txt});
  EXPECT_TRUE(harness->errors().isEmpty()) << harness->errors().join('\n');
}

TEST_P(Viewer, WhatCannotBeShownOffersOpen) {
  QByteArray corrupt("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  corrupt += QByteArray(300, '\x5a');
  const QString broken = write("broken.jpg", corrupt);
  const QString binary = write("data.bin", QByteArray("\x7f"
                                                      "ELF\x02\x01\x01\0\0\0",
                                                      10));
  const QString plain = write("data2.bin", "Plain words without a zero byte.\n");
  const QString notPdf = write("scan.pdf", "%PDF-1.7\nnot really\n");
  ASSERT_TRUE(show({notPdf, broken, binary, plain}, 7));  // opens the last
  EXPECT_EQ(title(), QStringLiteral("data2.bin"));
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* text = inPage(QStringLiteral("linkifiedEdit"));
    return text && text->isVisible();
  }));

  key(Qt::Key_Left);
  ASSERT_TRUE(harness->waitFor([&] { return inPage(QStringLiteral("noPreviewOpen")) != nullptr; }));
  harness->settle();
  harness->savePng(QStringLiteral("viewers"), png("fallback-binary"));
  EXPECT_EQ(title(), QStringLiteral("data.bin"));

  key(Qt::Key_Left);
  QQuickItem* open = nullptr;
  ASSERT_TRUE(harness->waitFor([&] {
    open = currentKind() == QStringLiteral("image") ? inPage(QStringLiteral("noPreviewOpen")) : nullptr;
    return open && open->isVisible();
  }));
  harness->settle();
  EXPECT_EQ(prop(inPage(QStringLiteral("noPreviewName")), "text").toString(), QStringLiteral("broken.jpg"));
  harness->savePng(QStringLiteral("viewers"), png("fallback-corrupt-jpg"));
  harness->click(open);
  EXPECT_EQ(opener.opened, QStringList{broken});

  // A file that is no PDF: the PDF icon.
  key(Qt::Key_Left);
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* icon = currentKind() == QStringLiteral("pdf") ? inPage(QStringLiteral("pdfUnavailable")) : nullptr;
    return icon && icon->isVisible();
  }));
  harness->settle();
  harness->savePng(QStringLiteral("viewers"), png("pdf-unavailable"));

  // Delete asks about the file shown.
  key(Qt::Key_Delete);
  ASSERT_TRUE(harness->waitFor(
      [&] { return prop(harness->findObject(QStringLiteral("viewerDeleteDialog")), "opened").toBool(); }));
  EXPECT_EQ(prop(harness->findObject(QStringLiteral("dialogText")), "text").toString(),
            QStringLiteral("Delete “scan.pdf”?"));
}

TEST_P(Viewer, APanoramaInTheAutomaticModeFillsTheHeightAndPans) {
  QImage image(4000, 1000, QImage::Format_RGB32);
  for (int x = 0; x < 4000; x += 500) {
    QPainter p(&image);
    p.fillRect(QRect(x, 0, 500, 1000), QColor::fromHsv((x / 500) * 40, 160, 220));
  }
  const QString path = dir.filePath("panorama.jpg");
  ASSERT_TRUE(image.save(path, "JPEG", 90));
  storedFit = "auto";
  ASSERT_TRUE(show({path}, 0));
  QQuickItem* photo = nullptr;
  ASSERT_TRUE(harness->waitFor([&] {
    photo = inPage(QStringLiteral("photoImage"));
    return photo && prop(photo, "status").toInt() == 1 && photo->width() > photo->height();
  }));
  harness->settle();
  QQuickItem* page = currentPage();
  EXPECT_NEAR(photo->height(), page->height(), 0.5);
  EXPECT_NEAR(photo->width(), page->height() * 4, 2);
  EXPECT_EQ(photo->x(), 0);
  // No fit button is lit in the automatic mode.
  for (const char* button : {"fitButtonFit", "fitButtonWidth", "fitButtonHeight"}) {
    EXPECT_FALSE(prop(inPage(QString::fromLatin1(button)), "lit").toBool()) << button;
  }
  harness->savePng(QStringLiteral("viewers"), png("photo-auto-panorama"));

  // Dragging pans along the picture, not to another page.
  QObject* zoom = inPage(QStringLiteral("zoomableView"));
  ASSERT_TRUE(zoom);
  auto* controller = qvariant_cast<QObject*>(zoom->property("controller"));
  ASSERT_TRUE(controller);
  EXPECT_TRUE(prop(controller, "canPan").toBool());
  harness->drag(QPointF(page->width() * 0.7, page->height() * 0.5 + 56), QPointF(-300, 0));
  harness->settle();
  const auto matrix = qvariant_cast<QMatrix4x4>(controller->property("matrix"));
  EXPECT_LT(matrix.toTransform().dx(), -100);
  harness->savePng(QStringLiteral("viewers"), png("photo-auto-panned"));
}

TEST_P(Viewer, PlayersAndTheArchiveListingOrOpen) {
  // The players and the archive listing are pages of their own in this
  // module; where one is not there, its kind offers "Open".
  struct Case {
    const char* name;
    const char* component;
    const char* shown;  // the page's own item when the component is there
  };
  const Case cases[] = {{"clip.mp4", "VideoPlayerPage.qml", "playPage"},
                        {"song.mp3", "AudioPlayerSheet.qml", "playPage"},
                        {"backup.zip", "ArchiveBrowserScreen.qml", "archiveBrowser"}};
  QStringList files;
  for (const auto& c : cases) files << write(QString::fromLatin1(c.name), QByteArray("\0\1\2", 3));
  ASSERT_TRUE(show(files, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool there =
        model->componentAvailable(QUrl(QStringLiteral("qrc:/Quillon/FileViewer/") + QString::fromLatin1(c.component)));
    const QString expected = there ? QString::fromLatin1(c.shown) : QStringLiteral("noPreviewPage");
    ASSERT_TRUE(harness->waitFor([&] { return inPage(expected) != nullptr; }));
    EXPECT_EQ(title(), QString::fromLatin1(c.name));
    harness->settle();
    harness->savePng(QStringLiteral("viewers"), png(c.name));
    // The archive's own bar stays hidden at its top level: the viewer's bar
    // has the name and Back.
    if (there && QLatin1String(c.shown) == QLatin1String("archiveBrowser")) {
      QQuickItem* ownTitle = inPage(QStringLiteral("archiveTitle"));
      ASSERT_NE(ownTitle, nullptr);
      EXPECT_FALSE(ownTitle->isVisible());
    }
    key(Qt::Key_Right);
  }
  EXPECT_FALSE(model->componentAvailable(QUrl(QStringLiteral("qrc:/Quillon/FileViewer/Missing.qml"))));
  EXPECT_TRUE(model->componentAvailable(QUrl(QStringLiteral("qrc:/Quillon/FileViewer/FilePage.qml"))));
}

TEST_P(Viewer, DeletingAsksFirstAndShowsTheNewLastFile) {
  QStringList files;
  for (int i = 1; i <= 5; ++i) files << write(QStringLiteral("note%1.txt").arg(i), "note " + QByteArray::number(i));
  ASSERT_TRUE(show(files, 4));
  ASSERT_TRUE(harness->waitFor([&] { return inPage(QStringLiteral("linkifiedEdit")) != nullptr; }));

  // Cancel answers no: nothing is deleted.
  key(Qt::Key_F8);
  const auto asking = [&] {
    return prop(harness->findObject(QStringLiteral("viewerDeleteDialog")), "opened").toBool();
  };
  ASSERT_TRUE(harness->waitFor(asking));
  harness->settle();
  EXPECT_EQ(prop(harness->findObject(QStringLiteral("dialogText")), "text").toString(),
            QStringLiteral("Delete “note5.txt”?"));
  harness->savePng(QStringLiteral("viewers"), png("delete-question"));
  harness->click(harness->find(QStringLiteral("cancel")));
  ASSERT_TRUE(harness->waitFor([&] { return harness->findObject(QStringLiteral("viewerDeleteDialog")) == nullptr; }));
  // The keys are the pager's again.
  ASSERT_TRUE(harness->waitFor([&] { return harness->root()->hasActiveFocus(); }));
  EXPECT_TRUE(deleted.isEmpty());

  // The callback refusing leaves everything as it was.
  deleteAnswer = false;
  harness->click(harness->find(QStringLiteral("viewerDelete")));
  ASSERT_TRUE(harness->waitFor(asking));
  harness->click(harness->find(QStringLiteral("confirm")));
  ASSERT_TRUE(harness->waitFor([&] { return deleted.size() == 1; }));
  ASSERT_TRUE(harness->waitFor([&] { return harness->findObject(QStringLiteral("viewerDeleteDialog")) == nullptr; }));
  EXPECT_EQ(counter(), QStringLiteral("5/5"));

  deleteAnswer = true;
  harness->click(harness->find(QStringLiteral("viewerDelete")));
  ASSERT_TRUE(harness->waitFor(asking));
  harness->click(harness->find(QStringLiteral("confirm")));
  ASSERT_TRUE(harness->waitFor([&] { return counter() == QStringLiteral("4/4"); }));
  EXPECT_EQ(deleted, (QStringList{files[4], files[4]}));
  EXPECT_EQ(title(), QStringLiteral("note4.txt"));
  ASSERT_TRUE(harness->waitFor([&] { return currentPage() && currentPage()->property("path") == files[3]; }));
  harness->settle();
  harness->savePng(QStringLiteral("viewers"), png("after-delete"));
}

TEST_P(Viewer, AnEmptyListShowsABlackScreenWithNothingToDo) {
  ASSERT_TRUE(show({}, 0));
  harness->settle();
  EXPECT_EQ(title(), QString());
  EXPECT_FALSE(harness->find(QStringLiteral("viewerCounter"))->isVisible());
  EXPECT_FALSE(prop(harness->find(QStringLiteral("viewerShare")), "enabled").toBool());
  EXPECT_FALSE(prop(harness->find(QStringLiteral("viewerDelete")), "enabled").toBool());
  key(Qt::Key_Delete);
  key(Qt::Key_Right);
  harness->settle(200);
  EXPECT_FALSE(prop(harness->findObject(QStringLiteral("viewerDeleteDialog")), "opened").toBool());
  harness->savePng(QStringLiteral("viewers"), png("empty"));

  // One file: no counter and no arrows.
  ASSERT_TRUE(show({write("only.txt", "alone")}, 0));
  harness->settle();
  EXPECT_FALSE(harness->find(QStringLiteral("viewerCounter"))->isVisible());
  EXPECT_FALSE(harness->find(QStringLiteral("viewerLeftArrow"))->isVisible());
  EXPECT_FALSE(harness->find(QStringLiteral("viewerRightArrow"))->isVisible());
}

TEST_P(Viewer, OpensOverTheWholeWindowAndClosesWithEscape) {
  harness = std::make_unique<ViewHarness>(QSize(GetParam(), 800));
  ASSERT_TRUE(harness->loadQml("import QtQuick\nItem { objectName: \"page\"; anchors.fill: parent }"));
  QCoro::Task<void> shown = showFileViewer(harness->root(), options({write("a.txt", "first"), photo()}, 1));
  QObject* popup = nullptr;
  ASSERT_TRUE(harness->waitFor([&] {
    popup = harness->findObject(QStringLiteral("fileViewerPopup"));
    return popup && prop(popup, "opened").toBool();
  }));
  ASSERT_TRUE(harness->waitFor([&] {
    QQuickItem* image = harness->find(QStringLiteral("photoImage"));
    return image && prop(image, "status").toInt() == 1;
  }));
  harness->settle();
  EXPECT_EQ(prop(popup, "width").toDouble(), GetParam());
  harness->savePng(QStringLiteral("viewers"), png("popup"));
  EXPECT_FALSE(shown.isReady());
  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  EXPECT_TRUE(harness->waitFor([&] { return shown.isReady(); }));
  EXPECT_TRUE(harness->waitFor([&] { return harness->findObject(QStringLiteral("fileViewerPopup")) == nullptr; }));

  // On an archive's page at its top level, Escape still closes the viewer
  // (the listing keeps Escape only inside one of its folders).
  QCoro::Task<void> archive =
      showFileViewer(harness->root(), options({write("a.txt", "first"), write("b.zip", "not a zip")}, 1));
  ASSERT_TRUE(harness->waitFor([&] { return harness->findObject(QStringLiteral("archiveBrowserScreen")) != nullptr; }));
  harness->settle();
  QTest::keyClick(&harness->view(), Qt::Key_Escape);
  EXPECT_TRUE(harness->waitFor([&] { return archive.isReady(); }));
}

INSTANTIATE_TEST_SUITE_P(Widths, Viewer, ::testing::Values(719, 1100),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

}  // namespace
}  // namespace ql::test
