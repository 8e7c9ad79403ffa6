#include "paste_helper/clipboard_paste.h"

#include "paste_helper/message_sink.h"
#include "paste_helper/mht_page.h"
#include "paste_helper/page_title.h"
#include "paste_helper/paste_config.h"
#include "paste_helper/paste_files.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMimeData>
#include <QStringDecoder>

namespace ql::paste {

namespace {

bool isBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QString trimmedOfBlanks(const QString& text) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && isBlank(text[from])) ++from;
  while (to > from && isBlank(text[to - 1])) --to;
  return text.mid(from, to - from);
}

// Some programs offer HTML as UTF-16 with a byte-order mark; the page
// declares UTF-8.
QByteArray htmlAsUtf8(const QByteArray& data) {
  if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
    // The byte-order mark tells the byte order and is dropped.
    auto decode = QStringDecoder(QStringDecoder::Utf16);
    const QString text = decode(data);
    return text.toUtf8();
  }
  return data;
}

}  // namespace

ClipboardContent clipboardContent(const QMimeData* data) {
  ClipboardContent content;
  if (data == nullptr) return content;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) content.files << url;
    }
    if (!content.files.isEmpty()) {
      content.kind = ClipboardContent::Kind::files;
      return content;
    }
  }
  if (data->hasImage()) {
    content.image = qvariant_cast<QImage>(data->imageData());
    if (!content.image.isNull()) {
      content.kind = ClipboardContent::Kind::image;
      return content;
    }
  }
  if (data->hasHtml()) {
    content.kind = ClipboardContent::Kind::html;
    content.html = htmlAsUtf8(data->data(QStringLiteral("text/html")));
    return content;
  }
  if (data->hasText()) {
    content.kind = ClipboardContent::Kind::text;
    content.text = data->text();
  }
  return content;
}

bool PasteDroppedFiles(const QString& folder, const QList<QUrl>& files) {
  bool copied = false;
  for (const QUrl& url : files) {
    const QString path = url.toLocalFile();
    if (path.isEmpty()) continue;
    if (copyIntoFolder(path, folder)) copied = true;
  }
  return copied;
}

QString saveImage(const QString& folder, const QImage& image, const QDateTime& now) {
  const bool png = ReadPasteSetting(QLatin1String(kImageFormatKey), QStringLiteral("jpg")) == QLatin1String("png");
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, png ? "png" : "jpeg");
  if (!writer.write(image)) return {};
  return writeNewFile(folder, TimestampFileName(now), png ? QStringLiteral(".png") : QStringLiteral(".jpg"), bytes);
}

bool isSingleWebAddress(const QString& trimmed) {
  for (QChar c : trimmed) {
    if (isBlank(c)) return false;
  }
  return trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")) ||
         trimmed.startsWith(QLatin1String("www."));
}

QString SaveTextOrUrl(const QString& folder, const QString& text, PasteContext& context) {
  const QString trimmed = trimmedOfBlanks(text);
  if (isSingleWebAddress(trimmed)) {
    QString stem = SanitizeFileName(context.titles.FetchPageTitle(trimmed));
    if (stem.isEmpty()) stem = TimestampFileName(context.now());
    const QByteArray shortcut = "[InternetShortcut]\r\nURL=" + trimmed.toUtf8() + "\r\n";
    return writeNewFile(folder, stem, QStringLiteral(".url"), shortcut);
  }
  const bool markdown = ReadPasteSetting(QLatin1String(kTextFormatKey), QStringLiteral("txt")) == QLatin1String("md");
  return writeNewFile(folder, TimestampFileName(context.now()),
                      markdown ? QStringLiteral(".md") : QStringLiteral(".txt"), "\xEF\xBB\xBF" + text.toUtf8());
}

int PasteClipboardToFolder(const QString& folder, const QMimeData* clipboard, PasteContext& context) {
  if (folder.isEmpty()) return kPasteEmptyFolder;
  const ClipboardContent content = clipboardContent(clipboard);
  bool saved = false;
  switch (content.kind) {
    case ClipboardContent::Kind::files:
      saved = PasteDroppedFiles(folder, content.files);
      break;
    case ClipboardContent::Kind::image:
      saved = !saveImage(folder, content.image, context.now()).isEmpty();
      break;
    case ClipboardContent::Kind::html:
      saved = !SaveHtmlAsMht(folder, content.html, context.now()).isEmpty();
      break;
    case ClipboardContent::Kind::text:
      saved = !SaveTextOrUrl(folder, content.text, context).isEmpty();
      break;
    case ClipboardContent::Kind::nothing:
      break;
  }
  if (saved) return kPasteSaved;
  context.messages.inform(QString::fromUtf8(kNothingToPasteText));
  return kPasteNothingUsable;
}

}  // namespace ql::paste
