#include "app/core/state/log_redaction.h"

#include <QRegularExpression>
#include <QString>

namespace ql {

std::string maskCredentials(std::string_view text) {
  static const QRegularExpression userInfo(QStringLiteral(R"(\b([a-z][a-z0-9+.\-]*://)[^\s/?#@]+@)"),
                                           QRegularExpression::CaseInsensitiveOption);
  // A header line or a JSON member: the value to the end of the line, or the
  // quoted value.
  static const QRegularExpression header(
      QStringLiteral(R"(\b((?:proxy-)?authorization["']?\s*:\s*)("(?:[^"\\\r\n]|\\.)*"?|'[^'\r\n]*'?|[^\r\n]*))"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression parameter(QStringLiteral(R"(\b((?:proxy-)?authorization=)[^&\s]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(userInfo, QStringLiteral("\\1***@"));
  s.replace(header, QStringLiteral("\\1***"));
  s.replace(parameter, QStringLiteral("\\1***"));
  return s.toStdString();
}

}  // namespace ql
