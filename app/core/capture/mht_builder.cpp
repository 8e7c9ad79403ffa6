#include "app/core/capture/mht_builder.h"

#include "common/mht_format.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace ql {

namespace {

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

using mht::kEol;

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
  struct Encoded {
    QByteArray type, url, body;
  };
  std::vector<Encoded> encoded;
  encoded.reserve(parts.size());
  for (const MhtPart& part : parts)
    encoded.push_back({part.contentType.toUtf8(), part.url.toUtf8(), base64Lines(part.bytes)});
  std::vector<mht::ResourcePart> resources;
  for (const Encoded& e : encoded) resources.push_back({view(e.type), view(e.url), view(e.body)});
  return QByteArray::fromStdString(mht::document(view(htmlBytes), view(location), resources));
}

QCoro::Task<QByteArray> buildMht(QString html, std::optional<QString> sourceUrl, PageImageFetcher& fetcher) {
  const QStringList urls = imageUrlsOf(html, sourceUrl);
  std::optional<QString> referer;
  if (sourceUrl && !sourceUrl->isEmpty()) referer = sourceUrl;
  const std::vector<MhtPart> parts = co_await fetcher.fetchImages(urls, referer);
  co_return mhtDocument(html, sourceUrl, parts);
}

}  // namespace ql
