#include "app/core/diagnostics/error_entry.h"

#include "app/core/state/log_redaction.h"

#include <QStringList>

namespace ql {
namespace {

constexpr int kStackLines = 40;

QString masked(const QString& text) { return QString::fromStdString(maskCredentials(text.toStdString())); }

}  // namespace

QString formatErrorEntry(const ErrorEntryParts& parts, const QDateTime& localTime, const QString& version,
                         const QString& osWord, int microsecond) {
  QString out = QStringLiteral("──────── ") + localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (microsecond > 0 && microsecond < 1000) out += QStringLiteral("%1").arg(microsecond, 3, 10, QLatin1Char('0'));
  out += QStringLiteral(" · ") + parts.kind;
  if (!version.isEmpty()) out += QStringLiteral(" · v") + version;
  out += QStringLiteral(" · ") + osWord + QLatin1Char('\n');
  out += masked(parts.message.trimmed()) + QLatin1Char('\n');
  const QString where = parts.where.trimmed();
  if (!where.isEmpty()) out += QStringLiteral("где: ") + masked(where) + QLatin1Char('\n');
  if (!parts.stack.trimmed().isEmpty()) {
    QString stack = parts.stack;
    while (stack.endsWith(QLatin1Char('\n'))) stack.chop(1);
    const QStringList lines = stack.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && i < kStackLines; ++i) out += masked(lines[i]) + QLatin1Char('\n');
  }
  return out;
}

QString errorEntryKey(const ErrorEntryParts& parts) {
  const QString firstLine = parts.message.trimmed().section(QLatin1Char('\n'), 0, 0);
  QString stackStart;
  if (!parts.stack.isEmpty()) stackStart = parts.stack.split(QLatin1Char('\n')).mid(0, 3).join(QLatin1Char('|'));
  return parts.kind + QLatin1Char('|') + firstLine + QLatin1Char('|') + stackStart;
}

QByteArray utf8Tail(const QByteArray& text, qsizetype keep) {
  if (keep <= 0) return {};
  if (text.size() <= keep) return text;
  qsizetype start = text.size() - keep;
  // Continuation bytes are 10xxxxxx: step over them to the next character.
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.mid(start);
}

}  // namespace ql
