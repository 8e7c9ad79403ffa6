#include "qtcommon/public_address.h"

#include "common/ip_address.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ql {

bool isPublicAddress(const QHostAddress& address) {
  if (address.isNull()) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return isPublicIpv4(address.toIPv4Address());
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
  const Q_IPV6ADDR a = address.toIPv6Address();
  std::array<std::uint8_t, 16> bytes{};
  std::copy(std::begin(a.c), std::end(a.c), bytes.begin());
  return isPublicIpv6(bytes);
}

QByteArray hostHeader(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded);
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  if (url.port() != -1) host += QLatin1Char(':') + QString::number(url.port());
  return host.toLatin1();
}

}  // namespace ql
