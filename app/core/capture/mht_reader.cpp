#include "app/core/capture/mht_reader.h"

#include "app/core/util/errors.h"
#include "app/core/util/text_decoding.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace ql {

namespace {

// The page with its pictures may grow to this many times the saved file,
// and never beyond the absolute bound (in characters): a picture named many
// times over would otherwise multiply into gigabytes. Pictures past the
// bound stay references, so the page still shows without them.
constexpr qsizetype kOutputFactor = 4;
constexpr qsizetype kMaxOutputChars = qsizetype(64) * 1024 * 1024;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QString withoutWhitespace(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (!c.isSpace()) out += c;
  }
  return out;
}

// The strict decoding of a Base64 body, none when it is not Base64.
std::optional<QByteArray> base64Bytes(const QString& body) {
  const QByteArray text = withoutWhitespace(body).toLatin1();
  try {
    const std::string bytes = base64DecodeStrict(std::string_view(text.constData(), size_t(text.size())));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString decodeBody(const QString& body, const QString& encoding, bool asText) {
  if (encoding == QLatin1String("base64")) {
    if (!asText) return body;
    const std::optional<QByteArray> bytes = base64Bytes(body);
    return bytes ? QString::fromUtf8(*bytes) : body;
  }
  if (encoding == QLatin1String("quoted-printable")) return decodeQuotedPrintable(body);
  return body;
}

QString headerValue(const QString& headers, const QRegularExpression& pattern) {
  const QRegularExpressionMatch m = pattern.match(headers);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QRegularExpression headerPattern(const char* name) {
  return QRegularExpression(QStringLiteral("^%1:(.*)$").arg(QLatin1String(name)),
                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
}

// Puts each picture's URI where the HTML names its key in double or single
// quotes, in one pass over the HTML as saved: inserted text is never
// searched again, so a picture cannot name the next one. A key holding its
// own quote character is not found. When the page would grow past `cap`
// characters, that reference and all after it stay as they are.
QString inlinePictures(const QString& html, const QStringList& keys, const QMap<QString, QString>& uris,
                       qsizetype cap) {
  QHash<QString, const QString*> byKey;
  qsizetype longestKey = 0;
  for (const QString& key : keys) {
    byKey[key] = &uris.find(key).value();
    longestKey = std::max(longestKey, key.size());
  }
  const QChar quotes[2] = {QLatin1Char('"'), QLatin1Char('\'')};
  qsizetype room = cap - html.size();
  QString out;
  qsizetype copied = 0;  // html[0, copied) is in out
  qsizetype from = 0;    // where the search for an opening quote goes on
  // The next quote of each kind at or after `from`; -1: none left.
  qsizetype next[2] = {html.indexOf(quotes[0]), html.indexOf(quotes[1])};
  while (true) {
    int q = -1;
    for (int k = 0; k < 2; ++k) {
      if (next[k] >= 0 && next[k] < from) next[k] = html.indexOf(quotes[k], from);
      if (next[k] >= 0 && (q < 0 || next[k] < next[q])) q = k;
    }
    if (q < 0) break;
    const qsizetype start = next[q];
    const qsizetype close = html.indexOf(quotes[q], start + 1);
    from = start + 1;
    next[q] = close;  // a closing quote may open the next reference
    if (close < 0) continue;
    const qsizetype length = close - start - 1;
    if (length > longestKey) continue;
    const auto found = byKey.find(html.mid(start + 1, length));
    if (found == byKey.end()) continue;
    const QString& uri = *found.value();
    room -= uri.size() - length;
    if (room < 0) break;
    out += QStringView(html).mid(copied, start + 1 - copied);
    out += uri;
    copied = close;  // the closing quote is copied with the next stretch
    from = close + 1;
  }
  out += QStringView(html).mid(copied);
  return out;
}

}  // namespace

QString decodeQuotedPrintable(const QString& body) {
  static const QRegularExpression kSoftBreak(QStringLiteral("=\\r?\\n"));
  const QByteArray in = QString(body).remove(kSoftBreak).toUtf8();
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '=' && i + 2 < in.size()) {
      const int high = hexValue(in[i + 1]);
      const int low = hexValue(in[i + 2]);
      if (high >= 0 && low >= 0) {
        out += char(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return QString::fromUtf8(out);
}

QString extractHtmlFromMht(const QString& mht) {
  static const QRegularExpression kBoundary(QStringLiteral("boundary=\"?([^\"\\r\\n;]+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch boundary = kBoundary.match(mht);
  if (!boundary.hasMatch()) return mht;
  const QString delimiter = QStringLiteral("--") + boundary.captured(1);

  QList<qsizetype> at;
  for (qsizetype from = mht.indexOf(delimiter); from >= 0; from = mht.indexOf(delimiter, from + delimiter.size())) {
    at << from;
  }
  if (at.isEmpty()) return mht;

  static const QRegularExpression kEncoding = headerPattern("content-transfer-encoding");
  static const QRegularExpression kType = headerPattern("content-type");
  static const QRegularExpression kLocation = headerPattern("content-location");
  static const QRegularExpression kId = headerPattern("content-id");
  static const QRegularExpression kIdBrackets(QStringLiteral("^<|>$"));

  std::optional<QString> html;
  QStringList keys;  // in the order first recorded
  QMap<QString, QString> uris;
  const auto record = [&](const QString& key, const QString& uri) {
    if (!uris.contains(key)) keys << key;
    uris[key] = uri;
  };

  for (qsizetype i = 0; i + 1 < at.size(); ++i) {
    const qsizetype start = at[i] + delimiter.size();
    const QString part = mht.mid(start, at[i + 1] - start);
    qsizetype split = part.indexOf(QLatin1String("\r\n\r\n"));
    if (split < 0) split = part.indexOf(QLatin1String("\n\n"));
    if (split < 0) continue;
    const QString headers = part.left(split);
    qsizetype bodyStart = split;
    while (bodyStart < part.size() && part[bodyStart].isSpace()) ++bodyStart;
    const QString body = part.mid(bodyStart);

    const QString encoding = headerValue(headers, kEncoding).toLower();
    if (headers.toLower().contains(QLatin1String("text/html"))) {
      html = decodeBody(body, encoding, true);
      continue;
    }
    const QString type = headerValue(headers, kType).toLower();
    if (!type.startsWith(QLatin1String("image/"))) continue;
    QString data;
    if (encoding == QLatin1String("base64")) {
      // A body that is no Base64 is no picture either: skipped, it cannot
      // put text of its choice into the page.
      data = withoutWhitespace(body);
      if (!base64Bytes(data)) continue;
    } else {
      data = QString::fromLatin1(decodeBody(body, encoding, false).toUtf8().toBase64());
    }
    const QString uri = QStringLiteral("data:") + type + QStringLiteral(";base64,") + data;
    // An empty value names nothing: as a key it would replace every "" of
    // the page.
    const QString location = headerValue(headers, kLocation);
    if (!location.isEmpty()) record(location, uri);
    const QString id = headerValue(headers, kId).remove(kIdBrackets);
    if (!id.isEmpty()) record(QStringLiteral("cid:") + id, uri);
  }
  if (!html) return mht;

  return inlinePictures(*html, keys, uris, std::min(kMaxOutputChars, kOutputFactor * mht.size()));
}

}  // namespace ql
