/*
 * Checks relay endpoints, builds request addresses from accepted ones and encodes the parts that
 * go into them.
 */
#include "app/core/relay/relay_urls.h"

#include "app/core/relay/relay_agent_settings.h"

namespace ql {

bool isRelayEndpoint(const QString& endpoint) {
  if (endpoint.isEmpty()) return false;
  for (const QChar c : endpoint) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7f) return false;
    // These would end the host part or change its meaning: in "a@b" the host is b, not a.
    if (u == '/' || u == '\\' || u == '?' || u == '#' || u == '@' || u == '%') return false;
  }
  const QUrl url(QStringLiteral("https://") + endpoint + QLatin1Char('/'), QUrl::StrictMode);
  // The path must be exactly the slash added above, which shows that the endpoint contributed
  // nothing but host and port.
  return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path() == QLatin1String("/");
}

std::optional<QUrl> relayUrl(const QString& scheme, const QString& endpoint, const QString& pathAndQuery) {
  if (!isRelayEndpoint(endpoint) || !pathAndQuery.startsWith(QLatin1Char('/'))) return std::nullopt;
  // `pathAndQuery` is already encoded; fromEncoded keeps a "%2F" as it is instead of encoding its
  // percent sign.
  QUrl url = QUrl::fromEncoded((scheme + QStringLiteral("://") + endpoint + pathAndQuery).toUtf8(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

QString formEncoded(const QString& text) {
  QByteArray out = QUrl::toPercentEncoding(text, " ");
  // A real plus is already "%2B" here, so "a b+c" becomes "a+b%2Bc" without ambiguity.
  out.replace(' ', '+');
  return QString::fromLatin1(out);
}

QString componentEncoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()")); }

QString RelayAgentSettings::fallbackRelayHost() const {
  const QString first = defaultRelayEndpoints.section(QLatin1Char(','), 0, 0).trimmed();
  // "host:port" loses the port; a bracketed IPv6 address keeps its colons.
  const qsizetype colon = first.lastIndexOf(QLatin1Char(':'));
  const qsizetype bracket = first.lastIndexOf(QLatin1Char(']'));
  // "[::1]" has its last colon at 2, before the bracket at 4, and stays whole; "[::1]:8443" has it
  // at 5 and becomes "[::1]".
  if (colon > 0 && colon > bracket) {
    bool digits = colon + 1 < first.size();
    for (qsizetype i = colon + 1; i < first.size(); ++i) digits = digits && first[i].isDigit();
    if (digits) return first.left(colon);
  }
  return first;
}

}  // namespace ql
