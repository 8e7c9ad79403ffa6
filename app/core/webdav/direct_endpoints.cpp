/*
 * Turns the advertised endpoint header into a clean list and then narrows that list by where the
 * server itself was reached. Parsing checks the syntax, the private address range and the port of
 * an entry and skips a bad one without failing the rest. The second step works on the parser's
 * texts, keeping their order and their "t:" mark.
 */
#include "app/core/webdav/direct_endpoints.h"

namespace ql {
namespace {

constexpr int kMaxEndpoints = 8;

// The decimal value of a part of an IPv4 literal, -1 when it is not one.
int octet(QStringView part) {
  if (part.isEmpty() || part.size() > 3) return -1;
  // "010" is refused because some address parsers read a leading zero as octal; a single "0"
  // passes.
  if (part.size() > 1 && part.front() == QLatin1Char('0')) return -1;
  int value = 0;
  for (QChar c : part) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    value = value * 10 + (c.unicode() - '0');
  }
  return value <= 255 ? value : -1;
}

// The port of an endpoint; 0 for anything that does not read as a number.
int portOf(const QString& text) {
  bool ok = false;
  const int port = text.toInt(&ok);
  return ok ? port : 0;
}

QString hostOf(const QString& endpoint) {
  QString e = endpoint;
  if (e.startsWith(QLatin1String("t:"))) e = e.mid(2);
  return e.left(e.lastIndexOf(QLatin1Char(':')));
}

}  // namespace

bool isDirectReachableHost(const QString& host) {
  const auto parts = QStringView(host).split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  int o[4];
  for (int i = 0; i < 4; ++i) {
    o[i] = octet(parts[i]);
    if (o[i] < 0) return false;
  }
  return o[0] == 10 || o[0] == 127 || (o[0] == 169 && o[1] == 254) || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) ||
         (o[0] == 192 && o[1] == 168);
}

QStringList parseDirectEndpoints(const std::optional<QString>& header) {
  QStringList out;
  if (!header) return out;
  const QString text = header->trimmed();
  if (text.isEmpty()) return out;
  for (const QString& raw : text.split(QLatin1Char(','))) {
    // The limit counts kept entries, so rejected ones and duplicates do not use it up.
    if (out.size() >= kMaxEndpoints) break;
    QString part = raw.trimmed();
    const bool tunnel = part.startsWith(QLatin1String("t:"));
    if (tunnel) part = part.mid(2).trimmed();
    const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == part.size() - 1) continue;
    const QString host = part.left(colon);
    const int port = portOf(part.mid(colon + 1));
    if (port < 1 || port > 65535 || !isDirectReachableHost(host)) continue;
    const QString endpoint =
        (tunnel ? QStringLiteral("t:") : QString()) + host + QLatin1Char(':') + QString::number(port);
    if (!out.contains(endpoint)) out << endpoint;
  }
  return out;
}

QStringList followableDirectEndpoints(const QStringList& endpoints, const QString& serverHost,
                                      const QList<QHostAddress>& localAddresses) {
  QString bare = serverHost;
  if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))) bare = bare.mid(1, bare.size() - 2);
  // A host name gives a null address, which is not loopback; "localhost" therefore needs the
  // comparison by name.
  const QHostAddress server(bare);
  const bool serverOnLoopback =
      server.isLoopback() || bare.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
  QStringList out;
  for (const QString& endpoint : endpoints) {
    const QHostAddress host(hostOf(endpoint));
    if (host.isNull()) continue;
    if (host.isLoopback()) {
      if (serverOnLoopback) out << endpoint;
      continue;
    }
    // Only a link-local address that this machine holds itself is dropped; a neighbour's stays.
    if (host.isLinkLocal() && !serverOnLoopback && localAddresses.contains(host)) continue;
    out << endpoint;
  }
  return out;
}

}  // namespace ql
