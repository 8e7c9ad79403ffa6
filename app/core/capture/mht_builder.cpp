#include "app/core/capture/mht_builder.h"

#include "common/mht_format.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace ql {

namespace {

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

// MIME's line end. Browsers refuse a saved page whose lines end with LF
// alone ("malformed multipart archive"); the page viewer reads both.
constexpr std::string_view kEol = "\r\n";

void appendLine(QByteArray& out, std::string_view line) {
  out.append(line.data(), qsizetype(line.size()));
  out.append(kEol.data(), qsizetype(kEol.size()));
}

void appendLine(QByteArray& out, const QByteArray& line) { appendLine(out, view(line)); }

bool isWebUrl(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

QStringList imageUrlsOf(const QString& html, const std::optional<QString>& sourceUrl) {
  static const QRegularExpression kTag(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kSrc(QStringLiteral("\\bsrc\\s*=\\s*[\"']([^\"']+)[\"']"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kSrcset(QStringLiteral("\\bsrcset\\s*=\\s*[\"']([^\"']+)[\"']"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kBlank(QStringLiteral("\\s+"));

  std::optional<QUrl> base;
  if (sourceUrl && !sourceUrl->isEmpty()) base = QUrl(*sourceUrl);

  QStringList out;
  QSet<QString> seen;
  const auto take = [&](QString candidate) {
    candidate = candidate.trimmed();
    if (candidate.isEmpty() || candidate.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return;
    QUrl url(candidate, QUrl::TolerantMode);
    if (!url.isValid()) return;
    if (base) url = base->resolved(url);
    if (!isWebUrl(url)) return;
    const QString text = url.toString(QUrl::FullyEncoded);
    if (seen.contains(text)) return;
    seen.insert(text);
    out << text;
  };
  for (auto tags = kTag.globalMatch(html); tags.hasNext();) {
    const QString tag = tags.next().captured(0);
    if (const auto src = kSrc.match(tag); src.hasMatch()) take(src.captured(1));
    if (const auto srcset = kSrcset.match(tag); srcset.hasMatch()) {
      const QString first = srcset.captured(1).section(QLatin1Char(','), 0, 0).trimmed();
      take(first.section(kBlank, 0, 0));
    }
  }
  return out;
}

QByteArray base64Lines(const QByteArray& body) {
  const QByteArray text = body.toBase64();
  QByteArray out;
  out.reserve(text.size() + 2 * (text.size() / 76 + 1));
  for (qsizetype at = 0; at < text.size(); at += 76) {
    if (at > 0) out.append(kEol.data(), qsizetype(kEol.size()));
    out += text.mid(at, 76);
  }
  return out;
}

QByteArray mhtDocument(const QString& html, const std::optional<QString>& sourceUrl,
                       const std::vector<MhtPart>& parts) {
  const QByteArray htmlBytes = html.toUtf8();
  const QByteArray location = sourceUrl ? sourceUrl->toUtf8() : QByteArray();
  std::vector<QByteArray> headers;
  for (const MhtPart& part : parts) {
    headers.push_back(part.contentType.toUtf8());
    headers.push_back(part.url.toUtf8());
  }
  // Everything written as it is; picture bodies are Base64, which never
  // holds "-".
  std::vector<std::string_view> written{view(htmlBytes), view(location)};
  for (const QByteArray& header : headers) written.push_back(view(header));
  const std::string boundary = mht::chooseBoundary(written);

  QByteArray out = QByteArray::fromStdString(mht::documentHead(boundary, kEol));
  if (!location.isEmpty()) appendLine(out, bytes(mht::kLocationPrefix) + location);
  appendLine(out, std::string_view());
  appendLine(out, htmlBytes);
  for (const MhtPart& part : parts) {
    appendLine(out, mht::delimiterLine(boundary));
    appendLine(out, "Content-Type: " + part.contentType.toUtf8());
    appendLine(out, mht::kImageEncodingLine);
    appendLine(out, bytes(mht::kLocationPrefix) + part.url.toUtf8());
    appendLine(out, std::string_view());
    appendLine(out, base64Lines(part.bytes));
  }
  appendLine(out, mht::closingLine(boundary));
  return out;
}

QCoro::Task<QByteArray> buildMht(QString html, std::optional<QString> sourceUrl, PageImageFetcher& fetcher) {
  const QStringList urls = imageUrlsOf(html, sourceUrl);
  std::optional<QString> referer;
  if (sourceUrl && !sourceUrl->isEmpty()) referer = sourceUrl;
  const std::vector<MhtPart> parts = co_await fetcher.fetchImages(urls, referer);
  co_return mhtDocument(html, sourceUrl, parts);
}

}  // namespace ql
