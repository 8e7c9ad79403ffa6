/*
 * Handles clipboard HTML that starts with a "Version:" header: one function cuts the header off,
 * the other reads the page address from it. Text without that header comes back unchanged, or
 * gives no address.
 */
#include "app/core/capture/cf_html.h"

#include <QRegularExpression>
#include <QUrl>

namespace ql {

namespace {

bool hasCfHtmlHeader(const QString& text) { return text.startsWith(QLatin1String("Version:")); }

}  // namespace

QString stripCfHtmlHeader(const QString& text) {
  if (!hasCfHtmlHeader(text)) return text;
  // The doctype is sought through the whole text before "<html", so a document having both keeps
  // its doctype.
  for (QLatin1String start : {QLatin1String("<!doctype"), QLatin1String("<html")}) {
    const qsizetype at = text.indexOf(start, 0, Qt::CaseInsensitive);
    if (at >= 0) return text.mid(at);
  }
  const qsizetype at = text.indexOf(QLatin1Char('<'));
  return at >= 0 ? text.mid(at) : text;
}

std::optional<QString> sourceUrlFromCfHtml(const QString& text) {
  if (!hasCfHtmlHeader(text)) return std::nullopt;
  static const QRegularExpression kSource(QStringLiteral("SourceURL:\\s*(\\S+)"));
  const QRegularExpressionMatch match = kSource.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QString candidate = match.captured(1);
  const QUrl url(candidate, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return std::nullopt;
  return candidate;
}

}  // namespace ql
