#include "app/core/capture/url_shortcut.h"

#include "app/core/capture/capture_name.h"

#include <QRegularExpression>
#include <QUrl>

namespace ql {

std::optional<QString> urlFromShortcut(const QString& text) {
  static const QRegularExpression kUrlLine(
      QStringLiteral("^\\s*URL\\s*=\\s*(.+?)\\s*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = kUrlLine.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QString url = match.captured(1).trimmed();
  if (url.isEmpty()) return std::nullopt;
  return url;
}

std::optional<QString> normalizeWebUrl(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QString url = trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed;
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return std::nullopt;
  const QString scheme = parsed.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  if (parsed.host().isEmpty()) return std::nullopt;
  return url;
}

QString urlShortcutName(const QString& url, const QDateTime& now) {
  const QUrl parsed(url, QUrl::StrictMode);
  QString host = parsed.isValid() ? parsed.host() : QString();
  static const QRegularExpression kReserved(QStringLiteral("[\\\\/:*?\"<>|]"));
  host.replace(kReserved, QStringLiteral("_"));
  host = host.trimmed();
  if (host.isEmpty()) return captureFileName(now, QStringLiteral("url"));
  return host + QStringLiteral(".url");
}

QString urlShortcutContent(const QString& url) {
  return QStringLiteral("[InternetShortcut]\r\nURL=") + url + QStringLiteral("\r\n");
}

}  // namespace ql
