// The tiles' thumbnails: addresses, the provider's checks of what it is
// handed, pictures and PDFs at 260 px (a PDF against poppler's pdftoppm),
// the cache, and a grid of many entries decoding only its built tiles.
#include "app/features/folder_browser/folder_thumbnails.h"

#include "tests/app/features/folder_browser/temp_tree.h"
#include "tests/support/ui/view_harness.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJSValue>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace ql {
namespace {

using test::TempTree;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The id Qt Quick hands the provider for an address.
QString idOf(const QString& url) {
  // These 16 characters are the same ones the grid's delegate below cuts off with substring(16),
  // so the two must change together.
  const QString prefix = QStringLiteral("image://fbthumb/");
  EXPECT_TRUE(url.startsWith(prefix)) << url.toStdString();
  return url.mid(prefix.size());
}

QString savePicture(const TempTree& tree, const std::string& name, QSize size, QColor colour = Qt::darkCyan) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  const QString path = q(tree.path(name));
  // No format is given, so Qt picks it from the suffix of the name. 90 is the quality for formats
  // that have one.
  EXPECT_TRUE(image.save(path, nullptr, 90)) << name;
  return path;
}

// A page of coloured blocks and a line of text, 400 x 300 points.
QString savePdf(const TempTree& tree, const std::string& name) {
  const QString path = q(tree.path(name));
  QPdfWriter writer(path);
  // At 72 dots per inch one painter unit is one point, so the coordinates below span the page of
  // 400 x 300.
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter p(&writer);
  // The blocks differ in colour and place, so a page that is flipped or shifted does not match
  // itself.
  p.fillRect(QRectF(0, 0, 200, 150), QColor(200, 30, 30));
  p.fillRect(QRectF(200, 150, 200, 150), QColor(20, 40, 180));
  p.fillRect(QRectF(40, 190, 120, 70), QColor(30, 160, 60));
  QFont font;
  font.setPixelSize(28);
  p.setFont(font);
  p.drawText(QPointF(220, 80), QStringLiteral("Page one"));
  // Ends the document, so the file is complete before its path is handed out.
  p.end();
  return path;
}

// Mean difference of two pictures of one size, per channel, 0..255.
double meanDifference(const QImage& a, const QImage& b) {
  // One common format makes the pixels comparable whatever the decoders produced. The loops run
  // over the first picture's size, so the second must be at least as large.
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row);
      const QRgb r = y.pixel(col, row);
      sum += std::abs(qRed(p) - qRed(r)) + std::abs(qGreen(p) - qGreen(r)) + std::abs(qBlue(p) - qBlue(r));
    }
  }
  // Divides by three channels for each pixel: a difference of 30 in red alone, all over the
  // picture, gives 10. Empty pictures would divide by zero, so callers check theirs first.
  return sum / (3.0 * x.width() * x.height());
}

TEST(FolderThumbUrl, OnlyPicturesAndPdfsGetAnAddress) {
  TempTree tree;
  tree.folder("Holiday.jpg");  // a folder, whatever its name
  struct Case {
    std::string name;
    bool addressed;
  };
  // Letter case in the suffix does not matter. The files hold no real picture, so the address
  // depends on the name and the kind of entry and not on the content.
  const Case cases[] = {
      {"photo.JPG", true}, {"scan.pdf", true},   {"a.heic", true}, {"b.webp", true},       {"movie.M4V", false},
      {"clip.mp4", false}, {"notes.txt", false}, {"noext", false}, {"Holiday.jpg", false},
  };
  for (const Case& c : cases) {
    if (c.name != "Holiday.jpg") tree.file(c.name);
    const QString path = q(tree.path(c.name));
    const QString url = folderThumbUrl(path, QFileInfo(path));
    EXPECT_EQ(!url.isEmpty(), c.addressed) << c.name << " " << url.toStdString();
  }
  // A relative path is never addressed.
  tree.file("rel.png");
  // The file info belongs to a file that does exist, so it is the relative path alone that leads
  // to the refusal.
  EXPECT_EQ(folderThumbUrl(QStringLiteral("rel.png"), QFileInfo(q(tree.path("rel.png")))), QString());
}

TEST(FolderThumbUrl, AddressCarriesThePathAndTheModificationTime) {
  TempTree tree;
  // Characters that would end or change an address if left as they are.
  for (const std::string name : {"a b.png", "what?.png", "no#1.png", "100%.png", "Фото 1.jpg", "plus+amp&.png"}) {
    tree.file(name);
    const QString path = q(tree.path(name));
    const QFileInfo info(path);
    const QString url = folderThumbUrl(path, info);
    // The time in milliseconds makes the address change when the file does, which is how a new
    // thumbnail comes to be asked for.
    EXPECT_TRUE(url.endsWith(QStringLiteral("?m=") + QString::number(info.lastModified().toMSecsSinceEpoch())))
        << url.toStdString();
    // Takes the address apart again; the path must come back exactly, with the time left off.
    EXPECT_EQ(folderThumbPath(idOf(url)).value_or(QString()), path) << name;
    // As Qt Quick hands it over: the address through QUrl, then the part
    // after the host, pretty-decoded.
    const QString handed = QUrl(url).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
    EXPECT_EQ(folderThumbPath(handed).value_or(QString()), path) << name << " " << handed.toStdString();
  }
}

TEST(FolderThumbPath, OnlyAnAbsolutePathOfARegularFile) {
  TempTree tree;
  tree.file("ok.png");
  tree.folder("dir.png");
  // QFile::link takes the target first and the name of the link second.
  ASSERT_EQ(QFile::link(q(tree.path("dir.png")), q(tree.path("todir.png"))), true);
  ASSERT_EQ(QFile::link(q(tree.path("ok.png")), q(tree.path("tofile.png"))), true);
  const QString ok = q(tree.path("ok.png"));
  struct Case {
    QString id;
    bool accepted;
  };
  // Links are judged by what they lead to: one to a file is accepted, one to a folder is not. An
  // address with a scheme is refused both encoded and plain, and so is a relative path. /dev/zero
  // exists but is no regular file, and reading it would never end. A path with an encoded NUL is
  // refused whole, since a C call would stop at the NUL and see "ok.png".
  const Case cases[] = {
      {QString::fromLatin1(QUrl::toPercentEncoding(ok)), true},
      {QString::fromLatin1(QUrl::toPercentEncoding(q(tree.path("tofile.png")))) + QStringLiteral("?m=1"), true},
      {QStringLiteral("ok.png"), false},
      {QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("file://") + ok)), false},
      {QStringLiteral("file://") + ok, false},
      {QStringLiteral("http%3A%2F%2F127.0.0.1%2Fok.png"), false},
      {QStringLiteral("%2E%2E%2Fok.png"), false},
      {QString::fromLatin1(QUrl::toPercentEncoding(q(tree.path("dir.png")))), false},
      {QString::fromLatin1(QUrl::toPercentEncoding(q(tree.path("todir.png")))), false},
      {QString::fromLatin1(QUrl::toPercentEncoding(q(tree.path("missing.png")))), false},
      {QStringLiteral("%2Fdev%2Fzero"), false},
      {QString::fromLatin1(QUrl::toPercentEncoding(ok)) + QStringLiteral("%00.png"), false},
      {QString(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderThumbPath(c.id).has_value(), c.accepted) << c.id.toStdString();
  }
}

TEST(FolderThumbJpeg, PicturesComeAt260PixelsAndOddFilesGiveNothing) {
  TempTree tree;
  struct Case {
    std::string name;
    QSize size;
    QSize expected;  // empty: no thumbnail
  };
  // The width is brought down to 260 and the height follows: 600 x 300 becomes 260 x 130. The
  // height has no limit of its own, so 520 x 2080 still gives 1040 rows. A picture 200 wide is
  // already below the limit and keeps its size.
  const Case cases[] = {
      {"wide.png", {600, 300}, {260, 130}},
      {"narrow.jpg", {200, 400}, {200, 400}},  // never scaled up
      {"tall.bmp", {520, 2080}, {260, 1040}},
  };
  for (const Case& c : cases) {
    const QString path = savePicture(tree, c.name, c.size);
    const auto jpeg = folderThumbJpeg(path);
    ASSERT_TRUE(jpeg.has_value()) << c.name;
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), c.expected) << c.name;
  }
  tree.file("broken.png", "not a picture");
  tree.file("broken.pdf", "%PDF-1.4 and then nothing");
  tree.file("notes.txt", "words");
  // A damaged file, a type without thumbnails and a missing file all give no value, not an empty
  // picture.
  for (const std::string name : {"broken.png", "broken.pdf", "notes.txt", "missing.png"}) {
    EXPECT_FALSE(folderThumbJpeg(q(tree.path(name))).has_value()) << name;
  }
}

TEST(FolderThumbJpeg, PdfFirstPageMatchesPdftoppm) {
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  // Without the tool the test fails and is not skipped.
  ASSERT_FALSE(pdftoppm.isEmpty()) << "pdftoppm (poppler-utils) is needed";
  TempTree tree;
  const QString pdf = savePdf(tree, "two pages.pdf");
  const auto jpeg = folderThumbJpeg(pdf);
  ASSERT_TRUE(jpeg.has_value());
  const QImage ours = QImage::fromData(*jpeg, "JPEG");
  ASSERT_FALSE(ours.isNull());

  QProcess run;
  const QString prefix = q(tree.path("reference"));
  // The width is fixed at 260, and -1 lets the height follow the page's proportions. -f and -l
  // both at 1 limit the run to the first page. The arguments go as a list, so the space in the
  // file name needs no quoting.
  run.start(pdftoppm, {QStringLiteral("-scale-to-x"), QStringLiteral("260"), QStringLiteral("-scale-to-y"),
                       QStringLiteral("-1"), QStringLiteral("-jpeg"), QStringLiteral("-f"), QStringLiteral("1"),
                       QStringLiteral("-l"), QStringLiteral("1"), pdf, prefix});
  ASSERT_TRUE(run.waitForFinished(60000));
  ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  // pdftoppm adds a page number to the prefix, so the file is found by pattern and not by a fixed
  // name.
  const QStringList made = QDir(q(tree.root())).entryList({QStringLiteral("reference*.jpg")});
  ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
  const QImage reference(QDir(q(tree.root())).filePath(made.first()));
  ASSERT_FALSE(reference.isNull());

  ASSERT_EQ(ours.width(), 260);
  EXPECT_EQ(reference.width(), 260);
  // Renderers round the height their own way.
  EXPECT_LE(std::abs(ours.height() - reference.height()), 1) << ours.height() << " vs " << reference.height();
  // 300 * 260 / 400 = 195.
  EXPECT_EQ(ours.height(), 195);
  // The heights may differ by one row, and meanDifference needs matching sizes, so both pictures
  // are cut to the shorter one.
  const int h = std::min(ours.height(), reference.height());
  const double difference = meanDifference(ours.copy(0, 0, 260, h), reference.copy(0, 0, 260, h));
  // Anti-aliasing and JPEG noise differ a little; a wrong page, scale or
  // background differs by far more.
  EXPECT_LT(difference, 6.0) << difference;
  // And the comparison itself tells pictures apart: the page upside down.
  EXPECT_GT(meanDifference(ours.copy(0, 0, 260, h).mirrored(false, true), reference.copy(0, 0, 260, h)), 30.0);
}

TEST(FolderThumbProvider, KeepsThumbnailsUntilTheFileChanges) {
  TempTree tree;
  QMutex lock;
  QStringList decoded;
  FolderThumbOptions options;
  // Called when a file is really decoded, so the list tells a cached answer from a fresh one.
  options.decoded = [&](const QString& path) {
    QMutexLocker l(&lock);
    decoded << path;
  };
  FolderThumbProvider provider(options);
  const QString path = savePicture(tree, "p.png", {600, 300});
  // Takes the time out of a freshly built address, so the provider gets the same stamp a tile
  // would pass. The 3 skips "?m=".
  const auto stampOf = [&] {
    const QString url = folderThumbUrl(path, QFileInfo(path));
    return url.mid(url.lastIndexOf(QLatin1String("?m=")) + 3);
  };
  const QString first = stampOf();
  ASSERT_TRUE(provider.thumbnail(path, first).has_value());
  // The same path and stamp again must be answered from the cache, leaving the number of decodes
  // at one.
  ASSERT_TRUE(provider.thumbnail(path, first).has_value());
  EXPECT_EQ(decoded.size(), 1);

  // Rewritten with another shape and a later time: decoded again.
  savePicture(tree, "p.png", {300, 600});
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The rewrite can fall within the same time step as the first save, which would leave the stamp
  // unchanged. Five seconds ahead makes it differ for certain.
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
  f.close();
  const QString second = stampOf();
  ASSERT_NE(first, second);
  const auto changed = provider.thumbnail(path, second);
  ASSERT_TRUE(changed.has_value());
  // 300 x 600 scaled to a width of 260 gives 520 rows. The old thumbnail was 260 x 130, so the
  // size proves that the new content was read.
  EXPECT_EQ(QImage::fromData(*changed, "JPEG").size(), QSize(260, 520));
  EXPECT_EQ(decoded.size(), 2);

  // A file that cannot be decoded is not tried again at the same time.
  tree.file("bad.png", "no");
  const QString bad = q(tree.path("bad.png"));
  // The stamp is whatever the caller passes and need not be the file's real time; two equal stamps
  // stand for an unchanged file.
  EXPECT_FALSE(provider.thumbnail(bad, QStringLiteral("7")).has_value());
  EXPECT_FALSE(provider.thumbnail(bad, QStringLiteral("7")).has_value());
  // The hook reports the failed attempt too, so a count of one means the failure itself was
  // remembered.
  EXPECT_EQ(decoded.count(bad), 1);
}

TEST(FolderThumbProvider, CacheIsBoundedByBytes) {
  TempTree tree;
  int decodes = 0;
  FolderThumbOptions options;
  options.cacheBytes = 1;  // nothing fits
  options.decoded = [&](const QString&) { ++decodes; };
  FolderThumbProvider provider(options);
  const QString path = savePicture(tree, "p.png", {600, 300});
  // A thumbnail too large for the cache is still returned; it just is not kept, so the second
  // request decodes again.
  ASSERT_TRUE(provider.thumbnail(path, QStringLiteral("1")).has_value());
  ASSERT_TRUE(provider.thumbnail(path, QStringLiteral("1")).has_value());
  EXPECT_EQ(decodes, 2);
}

// The set of the list `name` of the view's root.
QSet<QString> listOf(test::ViewHarness& h, const char* name) {
  QSet<QString> out;
  // A QML "var" property can arrive wrapped in a QJSValue, which toList() would not unpack, so it
  // is turned into a plain variant first. As a set, the result holds a path once even when its
  // tile was built several times.
  QVariant list = h.root()->property(name);
  if (list.canConvert<QJSValue>()) list = list.value<QJSValue>().toVariant();
  for (const QVariant& v : list.toList()) out.insert(v.toString());
  return out;
}

TEST(FolderThumbProvider, GridDecodesOnlyTheTilesItBuilds) {
  TempTree tree;
  QStringList urls;
  // The names run from "photo 1000.png" to "photo 1499.png". Four digits throughout keep name
  // order and number order the same, and the checks below pick the last and a middle one by
  // number.
  for (int i = 0; i < 500; ++i) {
    const std::string name = "photo " + std::to_string(1000 + i) + ".png";
    const QString path = savePicture(tree, name, {40, 30}, QColor::fromHsv(i * 7 % 360, 160, 200));
    urls << folderThumbUrl(path, QFileInfo(path));
  }
  QMutex lock;
  QSet<QString> decoded;
  FolderThumbOptions options;
  options.decoded = [&](const QString& path) {
    QMutexLocker l(&lock);
    decoded.insert(path);
  };
  // Returns a copy made under the lock, so the caller can compare it, or subtract from it, while
  // tiles go on decoding.
  const auto decodedNow = [&] {
    QMutexLocker l(&lock);
    return decoded;
  };

  // With cells of 140 x 120 this view shows three columns and three rows, nine tiles out of 500.
  test::ViewHarness h(QSize(420, 360));
  // The provider and the list of addresses must be in place before the QML loads, because the
  // first tiles ask for their pictures while it is being built.
  installFolderThumbs(*h.view().engine(), options);
  h.setContextValue(QStringLiteral("thumbUrls"), urls);
  // Each tile records its path when it is completed. The script strips the prefix and the time and
  // decodes the rest, so the entries can be compared with the plain paths the hook reports. A
  // cache buffer of 0 keeps the grid from building tiles outside the view.
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
GridView {
    id: grid
    objectName: "grid"
    property var built: []
    cellWidth: 140; cellHeight: 120
    cacheBuffer: 0
    model: thumbUrls
    delegate: Image {
        width: 130; height: 110
        fillMode: Image.PreserveAspectCrop
        // Every built tile asks the provider, none is served by Qt Quick's
        // own cache.
        cache: false
        source: modelData
        Component.onCompleted: grid.built.push(decodeURIComponent(modelData.substring(16).split("?m=")[0]))
    }
}
)")) << h.errors().join(QLatin1Char('\n')).toStdString();
  auto readyInView = [&] {
    int images = 0;
    int ready = 0;
    for (QQuickItem* item :
         h.find(QStringLiteral("grid"))->property("contentItem").value<QQuickItem*>()->childItems()) {
      // The content item may hold other children than the tiles, so the type is checked.
      if (!item->inherits("QQuickImage") || !item->isVisible()) continue;
      ++images;
      // Status 1 is Image.Ready.
      if (item->property("status").toInt() == 1) ++ready;
    }
    // Without the check for at least one image, a grid that has not built any tile yet would count
    // as ready.
    return images > 0 && ready == images;
  };
  ASSERT_TRUE(h.waitFor(readyInView));
  h.savePng(QStringLiteral("browser"), QStringLiteral("thumbnail-grid-top"));
  QSet<QString> built = listOf(h, "built");
  // Nothing may be decoded that no tile asked for. The reverse is not required here.
  EXPECT_TRUE(decodedNow().subtract(built).isEmpty());
  EXPECT_LT(built.size(), urls.size());
  const QString last = q(tree.path("photo 1499.png"));
  EXPECT_FALSE(decodedNow().contains(last));

  // Far down: the tiles there are decoded, the ones scrolled past without
  // being built never are.
  QMetaObject::invokeMethod(h.root(), "positionViewAtEnd");
  // Readiness alone could still be true for the tiles of the old position, so the last picture
  // must have been decoded as well.
  ASSERT_TRUE(h.waitFor([&] { return decodedNow().contains(last) && readyInView(); }));
  h.savePng(QStringLiteral("browser"), QStringLiteral("thumbnail-grid-end"));
  // The list in the view has grown since the first reading, so it is fetched again before
  // comparing.
  built = listOf(h, "built");
  EXPECT_TRUE(decodedNow().subtract(built).isEmpty());
  EXPECT_LT(built.size(), urls.size());
  // This one lies halfway down, and the jump from top to end passes it without building its tile.
  EXPECT_FALSE(decodedNow().contains(q(tree.path("photo 1250.png"))));

  // Back to the top: the tiles are built again and their thumbnails come
  // from the provider's cache at once, each still reaching its tile.
  const auto decodes = decodedNow().size();
  QMetaObject::invokeMethod(h.root(), "positionViewAtBeginning");
  ASSERT_TRUE(h.waitFor(readyInView));
  EXPECT_EQ(decodedNow().size(), decodes);
}

}  // namespace
}  // namespace ql
