#include "app/core/capture/page_images.h"

#include "app/core/capture/resource_addresses.h"
#include "app/core/http/http_client.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace ql {

namespace {

// The type a picture's address suggests when the answer names none.
QString guessedType(const QString& url) {
  const QString lower = url.toLower();
  if (lower.contains(QLatin1String(".png"))) return QStringLiteral("image/png");
  if (lower.contains(QLatin1String(".gif"))) return QStringLiteral("image/gif");
  if (lower.contains(QLatin1String(".webp"))) return QStringLiteral("image/webp");
  if (lower.contains(QLatin1String(".svg"))) return QStringLiteral("image/svg+xml");
  return QStringLiteral("image/jpeg");
}

// Type and subtype of a Content-Type value; none unless both are tokens
// (the value goes into the page's part headers).
std::optional<QString> mediaTypeOf(const QByteArray& header) {
  static const QRegularExpression kToken(QStringLiteral("^[a-z0-9!#$&^_.+-]+/[a-z0-9!#$&^_.+-]+$"));
  const qsizetype end = header.indexOf(';');
  const QString type = QString::fromLatin1(end < 0 ? header : header.left(end)).trimmed().toLower();
  if (!kToken.match(type).hasMatch()) return std::nullopt;
  return type;
}

}  // namespace

QCoro::Task<std::vector<MhtPart>> PageImageFetcher::fetchImages(QStringList urls, std::optional<QString> referer) {
  std::vector<MhtPart> parts;
  if (urls.isEmpty()) co_return parts;

  QElapsedTimer clock;
  clock.start();
  auto http = std::make_unique<HttpClient>();
  const QByteArray refererValue = referer && !referer->isEmpty() ? QUrl(*referer).toEncoded() : QByteArray();
  ResourceAddresses* addresses = &addresses_;
  const PinAddress pin = [addresses](QString host) { return addresses->addressFor(std::move(host)); };

  const qsizetype count = std::min<qsizetype>(urls.size(), limits_.maxImages);
  for (qsizetype i = 0; i < count; ++i) {
    if (clock.elapsed() > limits_.budget.count()) break;
    const QString text = urls[i];
    const QUrl url(text, QUrl::StrictMode);
    FetchRequest fetch;
    fetch.request = freshRequest(url, authorities_);
    // Naming an encoding turns Qt's transparent decompression off: the
    // size limit holds for the bytes received.
    fetch.request.setRawHeader("Accept-Encoding", "identity");
    if (!refererValue.isEmpty()) fetch.request.setRawHeader("Referer", refererValue);
    fetch.limits.connect = limits_.connect + limits_.answer;
    fetch.limits.total = limits_.connect + limits_.answer + limits_.body;
    fetch.limits.body = limits_.body;
    fetch.limits.idle = limits_.bodyIdle;
    fetch.limits.maxBytes = limits_.maxBytes;
    fetch.pin = pin;
    // Time-outs, refusals and broken answers leave this picture out.
    const FetchResult answer = co_await http->fetch(std::move(fetch));
    if (!answer.ok() || answer.body.isEmpty()) continue;

    const QByteArray typeHeader = answer.header("Content-Type");
    const std::optional<QString> type = typeHeader.isEmpty() ? guessedType(text) : mediaTypeOf(typeHeader);
    if (!type || !type->startsWith(QLatin1String("image/"))) continue;
    parts.push_back(MhtPart{text, *type, answer.body});
  }
  // Ends every connection still open.
  http.reset();
  co_return parts;
}

}  // namespace ql
