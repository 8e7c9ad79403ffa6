#include "app/core/capture/page_images.h"

#include "app/core/capture/resource_addresses.h"
#include "app/core/webdav/client_exchange.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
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

// The Host header for `url`: its host (brackets around an IPv6 literal) and
// the port when it names one.
QByteArray hostHeader(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded);
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  if (url.port() != -1) host += QLatin1Char(':') + QString::number(url.port());
  return host.toLatin1();
}

}  // namespace

QCoro::Task<std::vector<MhtPart>> PageImageFetcher::fetchImages(QStringList urls, std::optional<QString> referer) {
  std::vector<MhtPart> parts;
  if (urls.isEmpty()) co_return parts;

  QElapsedTimer clock;
  clock.start();
  auto network = std::make_unique<QNetworkAccessManager>();
  network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  const ClientExchange::Limits exchangeLimits{limits_.connect, limits_.answer, limits_.body, limits_.bodyIdle};
  const QByteArray refererValue = referer && !referer->isEmpty() ? QUrl(*referer).toEncoded() : QByteArray();

  const qsizetype count = std::min<qsizetype>(urls.size(), limits_.maxImages);
  for (qsizetype i = 0; i < count; ++i) {
    if (clock.elapsed() > limits_.budget.count()) break;
    const QString text = urls[i];
    try {
      const QUrl url(text, QUrl::StrictMode);
      const QString scheme = url.scheme();
      if (!url.isValid() || url.host().isEmpty() ||
          (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        continue;
      const std::optional<QHostAddress> address = co_await addresses_.addressFor(url.host());
      if (!address) continue;

      // Connect to the address chosen above; the name goes in the Host
      // header and, for https, into the certificate check and SNI.
      QUrl target = url;
      target.setUserInfo({});
      target.setHost(address->toString());
      QNetworkRequest request(target);
      request.setRawHeader("Host", hostHeader(url));
      if (scheme == QLatin1String("https")) {
        request.setPeerVerifyName(url.host());
        if (!authorities_.isEmpty()) {
          QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
          tls.setCaCertificates(authorities_);
          request.setSslConfiguration(tls);
        }
      }
      request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
      request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
      request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
      // Naming an encoding turns Qt's transparent decompression off: the
      // size limit holds for the bytes received.
      request.setRawHeader("Accept-Encoding", "identity");
      if (!refererValue.isEmpty()) request.setRawHeader("Referer", refererValue);

      QNetworkReply* reply = network->get(request);
      reply->setReadBufferSize(256 * 1024);
      ClientExchange exchange(reply, exchangeLimits);
      const int status = co_await exchange.awaitHead();
      if (status != 200) continue;
      const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
      if (announced.isValid() && announced.toLongLong() > limits_.maxBytes) continue;

      QTimer bodyLimit;
      bodyLimit.setSingleShot(true);
      QObject::connect(&bodyLimit, &QTimer::timeout, &exchange, [&exchange] { exchange.abort(); });
      bodyLimit.start(limits_.body);
      QByteArray body;
      bool tooLarge = false;
      while (std::optional<QByteArray> chunk = co_await exchange.nextChunk()) {
        body += *chunk;
        if (body.size() > limits_.maxBytes) {
          tooLarge = true;
          break;
        }
      }
      if (tooLarge || body.isEmpty()) continue;

      const QByteArray typeHeader = reply->rawHeader("Content-Type");
      const std::optional<QString> type = typeHeader.isEmpty() ? guessedType(text) : mediaTypeOf(typeHeader);
      if (!type || !type->startsWith(QLatin1String("image/"))) continue;
      parts.push_back(MhtPart{text, *type, body});
    } catch (const std::exception&) {
      // Time-outs, refusals and broken answers leave this picture out.
    }
  }
  // Ends every connection still open.
  network.reset();
  co_return parts;
}

}  // namespace ql
