#include "app/core/capture/url_shortcut.h"

#include <QRegularExpression>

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

}  // namespace ql
