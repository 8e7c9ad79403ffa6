/*
 * Turns clipboard contents into files in two stages: readClipboardEntries settles on one kind of
 * content and builds entries in memory, then storeClipboardEntries puts them on disk under free
 * names. ClipboardNoteSaver runs both stages as a single job on the shared paste queue, so one
 * paste has been read and stored before the next one begins. clipboardContentsOf first copies what
 * is needed out of the mime data, so the later steps, which can suspend while a page is built, do
 * not depend on the clipboard's own object.
 */
#include "app/core/capture/clipboard_to_file.h"

#include "app/core/capture/capture_name.h"
#include "app/core/capture/cf_html.h"
#include "app/core/capture/mht_builder.h"
#include "app/core/capture/page_images.h"
#include "app/core/capture/resource_addresses.h"
#include "app/core/capture/url_shortcut.h"
#include "common/unique_path.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include <exception>
#include <system_error>

namespace ql {
namespace {

constexpr int kJpegQuality = 90;
constexpr int kMaxNameLength = 120;

QString notesFolderOf(const std::string& root) {
  return QDir(QString::fromStdString(root))
      .filePath(QString::fromUtf8(kNotesFolderName.data(), kNotesFolderName.size()));
}

// Chromium writes the page's address as UTF-8, Firefox as UTF-16 with the
// title on a second line.
std::optional<QString> sourceOfSelection(const QMimeData* data) {
  QString text;
  if (data->hasFormat(QStringLiteral("chromium/x-source-url"))) {
    text = QString::fromUtf8(data->data(QStringLiteral("chromium/x-source-url")));
  } else if (data->hasFormat(QStringLiteral("text/x-moz-url-priv"))) {
    const QByteArray raw = data->data(QStringLiteral("text/x-moz-url-priv"));
    // fromUtf16 counts 16-bit units, not bytes, so the size is halved; an odd last byte is left
    // out.
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
  }
  // Keeping the first line drops Firefox's title. With neither format present the text is empty
  // and the result is none.
  text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (text.isEmpty() || !looksLikeWebAddress(text)) return std::nullopt;
  return text;
}

std::vector<ClipboardEntry> fileEntries(const QStringList& paths) {
  std::vector<ClipboardEntry> out;
  for (const QString& p : paths) {
    // isFile follows links and is false for folders and for paths that are gone, so copying
    // folders alone gives no entry and the reading goes on to the picture.
    if (QFileInfo(p).isFile()) out.push_back({p.toStdString(), {}, {}});
  }
  return out;
}

// The picture is decoded and encoded again, so a decodable one is stored in the format asked for,
// whatever the clipboard delivered. None lets the caller go on to HTML and text.
std::optional<ClipboardEntry> imageEntry(const QByteArray& bytes, const QString& imageFormat, const QDateTime& now) {
  if (bytes.isEmpty()) return std::nullopt;
  const QImage image = QImage::fromData(bytes);
  // What cannot be decoded is kept as it came.
  if (image.isNull()) return ClipboardEntry{{}, bytes, captureFileName(now, QStringLiteral("png"))};
  const bool png = imageFormat == QLatin1String("png");
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  // The -1 leaves PNG at Qt's default setting; the quality of 90 concerns JPEG only.
  if (!image.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : kJpegQuality)) return std::nullopt;
  return ClipboardEntry{{}, encoded, captureFileName(now, png ? QStringLiteral("png") : QStringLiteral("jpg"))};
}

QString stemOf(const QDateTime& now) { return captureStamp(now); }

ClipboardEntry textEntry(const QString& text, const QString& textFormat, const QDateTime& now) {
  if (looksLikeWebAddress(text)) {
    QString name = stemOf(now);
    QString host = QUrl(text).host();
    const qsizetype www = host.indexOf(QLatin1String("www."));
    if (www >= 0) host.remove(www, 4);
    if (const std::optional<QString> h = sanitizeName(host)) name += QStringLiteral(" - ") + *h;
    return {{}, urlShortcutContent(text).toUtf8(), name + QStringLiteral(".url")};
  }
  const bool md = textFormat == QLatin1String("md");
  return {{}, text.toUtf8(), captureFileName(now, md ? QStringLiteral("md") : QStringLiteral("txt"))};
}

// Empty parts are skipped, so "/a//b.txt" gives "b.txt"; an empty path, or one of slashes alone,
// gives an empty name.
QString baseNameOf(const std::string& path) {
  const QStringList parts = QString::fromStdString(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.last();
}

// The name is split so that a number can go between stem and extension. A file system error
// becomes none here, so storeClipboardEntries passes over one entry instead of losing the rest.
std::optional<QString> freeTarget(const QString& folder, const QString& name) {
  const NameParts parts = splitExtension(name.toStdString());
  try {
    const std::optional<std::string> p = uniquePath(folder.toStdString(), parts.stem, parts.extension);
    if (!p) return std::nullopt;
    return QString::fromStdString(*p);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool writeNewFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A name taken since it was chosen is never overwritten.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  // A partly written file is taken away again. NewOnly guarantees that this call created it, so
  // the removal cannot hit a file that was there before.
  if (file.write(bytes) != bytes.size()) {
    file.close();
    file.remove();
    return false;
  }
  return true;
}

// Members are built from top to bottom and destroyed in reverse, so each one is made from a member
// that already exists. Reordering them would hand over an object not yet built.
struct PublicPages {
  SystemHostLookup lookup;
  PublicResourceAddresses addresses{lookup};
  PageImageFetcher fetcher{addresses};
};

// A coroutine function keeps its parameters in its own frame, so `pages` holds the fetcher alive
// across the wait even if the MhtMaker that began it is gone. A lambda that was itself the
// coroutine would not keep its captures that way.
QCoro::Task<QByteArray> buildPublicMht(std::shared_ptr<PublicPages> pages, QString html,
                                       std::optional<QString> source) {
  co_return co_await buildMht(std::move(html), std::move(source), pages->fetcher);
}

}  // namespace

ClipboardContents clipboardContentsOf(const QMimeData* data) {
  ClipboardContents c;
  if (data == nullptr) return c;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) c.filePaths << url.toLocalFile();
  }
  QStringList pictures;
  for (const QString& f : data->formats()) {
    if (f.startsWith(QLatin1String("image/"))) pictures << f;
  }
  // PNG moves to the front wherever the source listed it: image/bmp, image/png becomes png, bmp,
  // png, and only the first is read. Without PNG the source's own first picture format is taken.
  if (pictures.contains(QLatin1String("image/png"))) pictures.prepend(QStringLiteral("image/png"));
  if (!pictures.isEmpty()) c.image = data->data(pictures.first());
  if (data->hasHtml()) {
    c.html = data->html();
    c.htmlSource = sourceOfSelection(data);
  }
  if (data->hasText()) c.text = data->text();
  return c;
}

ClipboardContents systemClipboardContents() {
  // The cast is null both without an application and with a plain QCoreApplication; the clipboard
  // needs a QGuiApplication.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  return clipboardContentsOf(QGuiApplication::clipboard()->mimeData());
}

void copyFilesToClipboard(const QStringList& paths) {
  if (paths.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  auto* data = new QMimeData;
  data->setUrls(urls);
  // GNOME's file manager pastes copied files from its own format.
  QByteArray gnome = "copy";
  // The format is the action word followed by one encoded URL per line, without a line break at
  // the end.
  for (const QUrl& u : urls) gnome += '\n' + u.toEncoded();
  data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
  // The clipboard takes ownership of `data`, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(data);
}

OperationQueue& clipboardPasteQueue() {
  static OperationQueue queue;
  return queue;
}

MhtMaker publicMhtMaker() {
  auto pages = std::make_shared<PublicPages>();
  return [pages](QString html, std::optional<QString> source) {
    return buildPublicMht(pages, std::move(html), std::move(source));
  };
}

std::optional<QString> sanitizeName(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  static const QRegularExpression kBreaks(QStringLiteral("[\\r\\n\\t]+"));
  static const QRegularExpression kReserved(QStringLiteral("[/\\\\:*?\"<>|]"));
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  static const QRegularExpression kTrailingDots(QStringLiteral("\\.+$"));
  QString s = text;
  s.replace(kBreaks, QStringLiteral(" "));
  // Reserved characters turn into blanks before blanks are collapsed, and the dots go last: "a:
  // b/c.." becomes "a  b c..", then "a b c..", then "a b c". Text made of reserved characters
  // alone ends up empty and gives none.
  s.replace(kReserved, QStringLiteral(" "));
  s = s.replace(kBlanks, QStringLiteral(" ")).trimmed();
  s = s.remove(kTrailingDots).trimmed();
  if (s.isEmpty()) return std::nullopt;
  // The cut can fall right after a blank, hence the second trim. The limit covers this part only;
  // callers add the stamp and the extension on top.
  if (s.size() > kMaxNameLength) s = s.left(kMaxNameLength).trimmed();
  return s;
}

std::optional<QString> titleFromHtml(const QString& html) {
  static const QRegularExpression kTitle(
      QStringLiteral("<title[^>]*>(.*?)</title>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression kHeading(
      QStringLiteral("<h1[^>]*>(.*?)</h1>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression kTag(QStringLiteral("<[^>]+>"));
  // The title comes first; when it is missing, or nothing of it survives the cleaning, the first
  // h1 heading is tried.
  for (const QRegularExpression* pattern : {&kTitle, &kHeading}) {
    const QRegularExpressionMatch m = pattern->match(html);
    if (!m.hasMatch()) continue;
    QString s = m.captured(1);
    // A tag becomes a blank so that the words around it stay apart: "One<br>Two" gives "One Two".
    // This has to precede the decoding below, or text written as "&lt;b&gt;" would be dropped as a
    // tag.
    s.replace(kTag, QStringLiteral(" "));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    if (std::optional<QString> name = sanitizeName(s)) return name;
  }
  return std::nullopt;
}

bool looksLikeWebAddress(const QString& text) {
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char(' '))) return false;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return false;
  // QUrl gives the scheme in lower case, so an address typed with "HTTP:" passes as well.
  const QString scheme = url.scheme();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QCoro::Task<std::vector<ClipboardEntry>> readClipboardEntries(ClipboardContents contents, QString imageFormat,
                                                              QString textFormat, QDateTime now, MhtMaker mht) {
  // Files win over everything else on the clipboard, because a copied file list often carries the
  // paths as text beside it.
  std::vector<ClipboardEntry> files = fileEntries(contents.filePaths);
  if (!files.empty()) co_return files;

  std::optional<ClipboardEntry> picture = imageEntry(contents.image, imageFormat, now);
  if (picture) co_return std::vector<ClipboardEntry>{*picture};

  // Without a maker the page step is left out and the plain text is used.
  if (!contents.html.trimmed().isEmpty() && mht) {
    const QString body = stripCfHtmlHeader(contents.html);
    QString stem = stemOf(now);
    if (const std::optional<QString> title = titleFromHtml(body)) stem += QStringLiteral(" - ") + *title;
    // The header is looked for in the untouched HTML, since `body` has already lost it. Its
    // address takes precedence over the one a browser puts beside the selection.
    std::optional<QString> source = sourceUrlFromCfHtml(contents.html);
    if (!source) source = contents.htmlSource;
    QByteArray page;
    bool built = false;
    try {
      // An exception of the page task comes out at this co_await, so it has to stay inside the
      // try. An empty page counts as a failure too.
      page = co_await mht(body, source);
      built = !page.isEmpty();
    } catch (const std::exception&) {
      // A page that cannot be written leaves the text to be stored.
    }
    if (built) co_return std::vector<ClipboardEntry>{{{}, page, stem + QStringLiteral(".mht")}};
  }

  // Reached only when no earlier kind gave an entry. Blank text gives an empty list, which saveNow
  // reports as 0 stored.
  const QString text = contents.text.trimmed();
  if (text.isEmpty()) co_return std::vector<ClipboardEntry>{};
  co_return std::vector<ClipboardEntry>{textEntry(text, textFormat, now)};
}

int storeClipboardEntries(const std::vector<ClipboardEntry>& entries, const std::string& folder) {
  const QString dir = QString::fromStdString(folder);
  int stored = 0;
  for (const ClipboardEntry& e : entries) {
    if (!e.sourcePath.empty()) {
      const QString source = QString::fromStdString(e.sourcePath);
      // The file may have gone between the reading and this point.
      if (!QFileInfo(source).isFile()) continue;
      const std::optional<QString> target = freeTarget(dir, baseNameOf(e.sourcePath));
      // QFile::copy refuses an existing target, so a name taken since freeTarget chose it makes
      // the copy fail and the entry is not counted.
      if (target && QFile::copy(source, *target)) ++stored;
      continue;
    }
    const std::optional<QString> target = freeTarget(dir, e.fileName);
    if (target && writeNewFile(*target, e.bytes)) ++stored;
  }
  return stored;
}

// Empty functions are replaced here, so the other methods call all three without checking them.
ClipboardNoteSaver::ClipboardNoteSaver(Read read, MhtMaker mht, Now now)
    : read_(read ? std::move(read) : Read(&systemClipboardContents)),
      mht_(mht ? std::move(mht) : publicMhtMaker()),
      now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })) {}

QCoro::Task<int> ClipboardNoteSaver::saveClipboardToNotes(std::string rootFolder, std::string imageFormat,
                                                          std::string textFormat) {
  // The settings are held by value because the job may wait behind others. Only `this` is a bare
  // pointer, so the saver has to outlive its queued jobs.
  auto job = [this, root = std::move(rootFolder), image = QString::fromStdString(imageFormat),
              text = QString::fromStdString(textFormat)] { return saveNow(root, image, text); };
  const int stored = co_await runClipboardPaste(std::move(job));
  co_return stored;
}

QCoro::Task<int> ClipboardNoteSaver::saveNow(std::string rootFolder, QString imageFormat, QString textFormat) {
  if (rootFolder.empty()) co_return 0;
  // The clipboard is read when this job's turn comes, not when it was asked.
  const std::vector<ClipboardEntry> entries =
      co_await readClipboardEntries(read_(), imageFormat, textFormat, now_(), mht_);
  if (entries.empty()) co_return 0;
  const QString notes = notesFolderOf(rootFolder);
  // The folder is made only once there is something to store, so an empty clipboard does not leave
  // an empty notes folder.
  if (!QDir().mkpath(notes)) co_return 0;
  co_return storeClipboardEntries(entries, notes.toStdString());
}

}  // namespace ql
