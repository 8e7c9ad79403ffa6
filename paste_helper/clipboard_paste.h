#pragma once
// One paste: the clipboard's first usable format becomes files in a folder.
//
// | the clipboard holds (first one wins)   | written                          |
// |----------------------------------------|----------------------------------|
// | files (text/uri-list with file: URLs)  | a copy of each, its name made free|
// | a picture                              | PNG when "ImageFormat" is "png", else JPEG, timestamp name |
// | HTML                                   | a saved page (.mht), timestamp name |
// | text that is one web address           | an Internet shortcut (.url) named by the page's title, else the timestamp
// | | other text                             | UTF-8 with a byte-order mark, ".md" when "TextFormat" is "md", else
// ".txt" |
//
// Only the first usable format is tried: when saving it fails, nothing else
// is. Nothing saved is told through the message sink.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QMimeData;

namespace ql::paste {

class MessageSink;
class PageTitleFetcher;

// What the clipboard offers, its first usable format only.
struct ClipboardContent {
  enum class Kind { nothing, files, image, html, text };
  Kind kind = Kind::nothing;
  QList<QUrl> files;  // file: URLs
  QImage image;
  QByteArray html;  // as copied (UTF-16 data turned into UTF-8)
  QString text;
};

ClipboardContent clipboardContent(const QMimeData* data);

// What a paste needs besides the clipboard.
struct PasteContext {
  MessageSink& messages;
  PageTitleFetcher& titles;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// Exit codes of a paste.
inline constexpr int kPasteSaved = 0;
inline constexpr int kPasteNothingUsable = 1;  // after the message was shown
inline constexpr int kPasteEmptyFolder = 2;
inline constexpr int kPasteNoClipboard = 3;

// One paste of `clipboard` into `folder`: kPasteSaved, kPasteNothingUsable
// or kPasteEmptyFolder (an empty folder argument; nothing is read then).
int PasteClipboardToFolder(const QString& folder, const QMimeData* clipboard, PasteContext& context);

// Copies every listed local file into `folder`; listed folders and files
// that cannot be copied are passed over. True when at least one was copied.
bool PasteDroppedFiles(const QString& folder, const QList<QUrl>& files);

// Saves a picture as ".png" or ".jpg" (the encoder's default quality) as
// "ImageFormat" says; the path written, or empty.
QString saveImage(const QString& folder, const QImage& image, const QDateTime& now);

// Text that is one web address: without space, TAB, CR and LF once trimmed
// of them at both ends, and starting (letter case as written) with
// "http://", "https://" or "www.".
bool isSingleWebAddress(const QString& trimmed);

// Saves text as a shortcut or a text file (see above); the path written,
// or empty.
QString SaveTextOrUrl(const QString& folder, const QString& text, PasteContext& context);

}  // namespace ql::paste
