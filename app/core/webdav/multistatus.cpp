/*
 * Turns a PROPFIND answer into a sorted list of entries in three passes. The XML is first read as
 * a stream into one Response for each outermost response element. The hrefs are then resolved
 * against the folder's address and split into decoded path segments. Last, the responses deeper
 * than the shallowest one become entries. Malformed XML fails the whole answer, while a response
 * without an href is dropped alone.
 */
#include "app/core/webdav/multistatus.h"

#include "app/core/webdav/http_date.h"
#include "app/core/webdav/webdav_exception.h"

#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace ql {
namespace {

// What one <response> element holds; each field is its first occurrence.
struct Response {
  std::optional<QString> href;
  bool collection = false;
  std::optional<QString> displayName;
  std::optional<QString> contentLength;
  std::optional<QString> lastModified;
  std::optional<QString> contentHash;
  QStringList segments;
};

// Reads the text even when the slot is already filled: that moves the reader past the element, so
// a repeated property cannot leave its children to the main loop.
void keepFirst(std::optional<QString>& slot, QXmlStreamReader& reader) {
  // readElementText consumes the element, children included.
  QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
  if (!slot) slot = std::move(text);
}

// Splits before decoding, so an encoded slash stays inside its segment: "/dav/a%2Fb/" gives "dav"
// and "a/b", two segments and not three.
QStringList decodedSegments(const QUrl& url) {
  QStringList out;
  const QString encoded = url.path(QUrl::FullyEncoded);
  for (const QString& part : encoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    out << QUrl::fromPercentEncoding(part.toUtf8());
  }
  return out;
}

bool isLowerHex64(const QString& text) {
  if (text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
}

// None for missing text and for text that is not a whole 64-bit number, so a bad length leaves the
// size unknown instead of 0.
std::optional<std::int64_t> integerOf(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const qlonglong value = text->trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::vector<WebDavEntry> parseMultistatus(const QString& xml, const QString& folderUrl) {
  const QUrl folder(folderUrl);
  std::vector<Response> responses;
  QXmlStreamReader reader(xml);
  int responseDepth = 0;  // > 0 while inside a <response>
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QStringView name = reader.name();
      if (name == QLatin1String("response")) {
        // A nested response adds to the outer one instead of starting its own; the counter finds
        // the matching end.
        if (responseDepth++ == 0) responses.emplace_back();
        continue;
      }
      if (responseDepth == 0) continue;
      Response& r = responses.back();
      if (name == QLatin1String("href"))
        keepFirst(r.href, reader);
      else if (name == QLatin1String("displayname"))
        keepFirst(r.displayName, reader);
      else if (name == QLatin1String("getcontentlength"))
        keepFirst(r.contentLength, reader);
      else if (name == QLatin1String("getlastmodified"))
        keepFirst(r.lastModified, reader);
      else if (name == QLatin1String("contenthash"))
        keepFirst(r.contentHash, reader);
      else if (name == QLatin1String("collection"))
        r.collection = true;
    } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("response")) {
      if (responseDepth > 0) --responseDepth;
    }
  }
  // The loop also ends on an error, so what was gathered counts only after this check; a document
  // cut off in the middle lands here too.
  if (reader.hasError()) {
    throw WebDavException(QStringLiteral("Неверный ответ сервера (не WebDAV?)"));
  }

  std::vector<Response*> kept;
  for (Response& r : responses) {
    if (!r.href || r.href->isEmpty()) continue;
    r.segments = decodedSegments(folder.resolved(QUrl(r.href->trimmed())));
    kept.push_back(&r);
  }
  if (kept.empty()) return {};

  // With /dav/a/ as the folder, its own response has two segments and /dav/a/b.txt has three, so 2
  // is the depth to leave out.
  qsizetype shallowest = kept.front()->segments.size();
  for (const Response* r : kept) shallowest = std::min(shallowest, r->segments.size());

  QString base = folderUrl;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');

  std::vector<WebDavEntry> entries;
  QSet<QString> taken;
  for (const Response* r : kept) {
    if (r->segments.size() <= shallowest) continue;
    const QString segment = r->segments.back();
    if (segment == QLatin1String("/") || segment.startsWith(QLatin1Char('.')) || taken.contains(segment)) {
      continue;
    }
    // Duplicates are judged by address segment, not by display name: two entries may show the same
    // name.
    taken.insert(segment);
    WebDavEntry e;
    e.isDir = r->collection;
    const QString display = r->displayName ? r->displayName->trimmed() : QString();
    e.name = display.isEmpty() ? segment : display;
    // encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( )
    e.href = base + QString::fromLatin1(QUrl::toPercentEncoding(segment, "!*'()")) +
             (e.isDir ? QStringLiteral("/") : QString());
    e.size = integerOf(r->contentLength);
    if (r->lastModified && !r->lastModified->trimmed().isEmpty()) e.modified = parseHttpDate(*r->lastModified);
    if (r->contentHash) {
      const QString hash = r->contentHash->trimmed().toLower();
      if (isLowerHex64(hash)) e.sha256 = hash;
    }
    entries.push_back(std::move(e));
  }
  // Stable, so names that differ in case alone keep the server's order.
  std::stable_sort(entries.begin(), entries.end(), [](const WebDavEntry& a, const WebDavEntry& b) {
    if (a.isDir != b.isDir) return a.isDir;
    return a.name.toLower() < b.name.toLower();
  });
  return entries;
}

}  // namespace ql
