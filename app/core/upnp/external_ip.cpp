#include "app/core/upnp/external_ip.h"

#include "app/core/http/http_client.h"
#include "common/ip_address.h"

#include <QUrl>

namespace ql {
namespace {

// A bare address is a few dozen bytes; a bigger answer is not one.
constexpr qint64 kMaxAnswerBytes = 4096;

}  // namespace

std::optional<QString> externalAddressFromText(const QString& text) {
  const std::string trimmed = text.trimmed().toStdString();
  if (const auto v4 = parseIpv4(trimmed)) {
    if (isUnicastIpv4(*v4)) return QString::fromStdString(formatIpv4(*v4));
    return std::nullopt;
  }
  if (isUnicastIpv6(trimmed)) return QString::fromStdString(trimmed);
  return std::nullopt;
}

QCoro::Task<std::optional<QString>> fetchExternalIpViaHttp(ExternalIpSettings settings) {
  HttpClient http;
  for (const QString& service : settings.services) {
    FetchRequest fetch = simpleRequest(QNetworkRequest(QUrl(service)), QByteArray(), settings.limit, kMaxAnswerBytes);
    const std::optional<QByteArray> body = co_await fetchBody(http, std::move(fetch));
    if (!body) continue;
    if (auto address = externalAddressFromText(QString::fromUtf8(*body))) co_return address;
  }
  co_return std::nullopt;
}

}  // namespace ql
