#include "paste_helper/page_title.h"

#include "common/ip_address.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <memory>

namespace ql::paste {

namespace {

bool isPublic(const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return isPublicIpv4(address.toIPv4Address());
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
  const Q_IPV6ADDR a = address.toIPv6Address();
  std::array<std::uint8_t, 16> bytes{};
  std::copy(std::begin(a.c), std::end(a.c), bytes.begin());
  return isPublicIpv6(bytes);
}

QList<QHostAddress> lookUp(const QString& name, std::chrono::milliseconds limit) {
  QEventLoop loop;
  QList<QHostAddress> found;
  bool done = false;
  // The loop is the callbacks' context: an answer that comes after the
  // limit is dropped with it.
  const int id = QHostInfo::lookupHost(name, &loop, [&](const QHostInfo& info) {
    if (info.error() == QHostInfo::NoError) found = info.addresses();
    done = true;
    loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  if (!done) QHostInfo::abortHostLookup(id);
  return found;
}

bool isWebScheme(const QString& scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

// The Host header for `url`: its host (brackets around an IPv6 literal) and
// the port when it names one.
QByteArray hostHeader(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded);
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  if (url.port() != -1) host += QLatin1Char(':') + QString::number(url.port());
  return host.toLatin1();
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<QHostAddress> PublicTitleAddresses::addressFor(const QString& hostText, std::chrono::milliseconds limit) {
  QString host = hostText;
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  QList<QHostAddress> candidates;
  if (QHostAddress literal; literal.setAddress(host)) {
    candidates << literal;
  } else {
    candidates = lookUp(host, limit);
  }
  for (const QHostAddress& address : candidates) {
    if (isPublic(address)) return address;
  }
  return std::nullopt;
}

QString titleOfPage(const QByteArray& body) {
  const QByteArray lower = body.toLower();  // ASCII letters only: offsets stay
  const qsizetype open = lower.indexOf("<title");
  if (open < 0) return {};
  const qsizetype start = lower.indexOf('>', open);
  if (start < 0) return {};
  const qsizetype end = lower.indexOf("</title>", start);
  if (end < 0) return {};
  QString title = QString::fromUtf8(body.mid(start + 1, end - start - 1));
  const auto blank = [](QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
  };
  qsizetype from = 0;
  qsizetype to = title.size();
  while (from < to && blank(title[from])) ++from;
  while (to > from && blank(title[to - 1])) --to;
  return title.mid(from, to - from);
}

QString PageTitleFetcher::FetchPageTitle(const QString& address) {
  QUrl url(address.startsWith(QLatin1String("www.")) ? QStringLiteral("https://") + address : address,
           QUrl::StrictMode);
  QElapsedTimer clock;
  clock.start();
  QNetworkAccessManager network;
  network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

  for (int hop = 0; hop <= limits_.maxRedirects; ++hop) {
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url.scheme())) return {};
    const auto left = [&] { return limits_.whole - std::chrono::milliseconds(clock.elapsed()); };
    if (left().count() <= 0) return {};
    const std::optional<QHostAddress> target = addresses_.addressFor(url.host(), std::min(limits_.resolve, left()));
    if (!target || left().count() <= 0) return {};

    // Connect to the address chosen above; the name goes in the Host header
    // and, for https, into the certificate check and SNI.
    QUrl pinned = url;
    pinned.setUserInfo({});
    pinned.setFragment({});
    pinned.setHost(target->toString());
    QNetworkRequest request(pinned);
    request.setRawHeader("Host", hostHeader(url));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QuillonLink"));
    if (url.scheme() == QLatin1String("https")) {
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
    request.setTransferTimeout(int(std::max(limits_.connect, limits_.receive).count()));

    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QByteArray body;
    QEventLoop loop;
    const auto take = [&] {
      body += reply->read(limits_.maxBytes - body.size());
      if (body.size() >= limits_.maxBytes) loop.quit();
    };
    QObject::connect(reply.get(), &QIODevice::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(left(), &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    if (body.size() < limits_.maxBytes) take();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location");
    reply->abort();
    if (isRedirect(status) && !location.isEmpty()) {
      const QUrl next = url.resolved(QUrl::fromEncoded(location));
      // A secure page never sends the request on in the clear.
      if (url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) return {};
      url = next;
      continue;
    }
    return titleOfPage(body);
  }
  return {};
}

}  // namespace ql::paste
