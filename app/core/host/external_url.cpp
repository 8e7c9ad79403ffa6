/*
 * Turns loose address text into a checked web URL and has the host open it; a refused address ends
 * before the host call.
 */
#include "app/core/host/external_url.h"

#include "app/core/host/vpn_platform_channel.h"

namespace ql {

std::optional<QUrl> externalUrlFor(const QString& address) {
  QString text = address.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

QCoro::Task<void> openExternalUrl(DeviceFace& channel, QString address) {
  const std::optional<QUrl> url = externalUrlFor(address);
  if (!url) co_return;
  try {
    // Percent-encoding lets spaces and non-ASCII path text reach the host as ASCII.
    co_await channel.openUrl(url->toString(QUrl::FullyEncoded));
  } catch (...) {
    // Opening a link reports nothing: the browser is the user's feedback.
  }
}

}  // namespace ql
