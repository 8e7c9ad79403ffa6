#include "app/core/network/relay_hosts.h"

#include <QUrl>

namespace ql {

RelayHostSettings RelayHostSettings::defaults() {
  RelayHostSettings s;
  const QString current = QStringLiteral("relay1.quillon.link");
  s.retiredHosts = {
      {QStringLiteral("relay.quillon.link"), current},
      {QStringLiteral("fs.quillon.link"), current},
      {QStringLiteral("185-199-110-153.sslip.io"), current},
      {QStringLiteral("billing.quillon.link"), QStringLiteral("api.quillon.link")},
  };
  s.knownRelayHosts = {
      QStringLiteral("relay1.quillon.link"), QStringLiteral("relay2.quillon.link"),
      QStringLiteral("relay3.quillon.link"), QStringLiteral("relay4.quillon.link"),
      QStringLiteral("relay5.quillon.link"), QStringLiteral("api.quillon.link"),
  };
  return s;
}

QString migrateRelayHost(const QString& text, const RelayHostSettings& settings) {
  if (text.isEmpty()) return text;
  QString host = text;
  QString port;
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon >= 1 && colon + 1 < text.size()) {
    const QString tail = text.mid(colon + 1);
    bool digits = true;
    for (QChar c : tail) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits) {
      host = text.left(colon);
      port = tail;
    }
  }
  host = settings.retiredHosts.value(host, host);
  if (!port.isEmpty()) return host + QLatin1Char(':') + port;
  if (settings.knownRelayHosts.contains(host))
    return host + QLatin1Char(':') + QString::number(settings.defaultRelayPort);
  return host;
}

QString migrateRelayUrl(const QString& text, const RelayHostSettings& settings) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return text;
  const QString host = url.host();
  const QString newHost = settings.retiredHosts.value(host, host);
  const bool addPort =
      url.port() < 0 && settings.knownRelayHosts.contains(newHost) && url.path().contains(QStringLiteral("/fs/"));
  if (newHost == host && !addPort) return text;
  url.setHost(newHost);
  if (addPort) url.setPort(settings.defaultRelayPort);
  return url.toString();
}

}  // namespace ql
