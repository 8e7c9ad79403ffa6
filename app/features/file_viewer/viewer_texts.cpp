/*
 * Formats play times and byte counts as short display texts.
 */
#include "app/features/file_viewer/viewer_texts.h"

namespace ql {

QString fmtPlayTime(qint64 ms) {
  // Part seconds are dropped: 3723500 ms is 3723 s, hence 1 hour, 3723 / 60 % 60 = 2 minutes and 3
  // seconds, "1:02:03".
  const qint64 seconds = std::max<qint64>(0, ms) / 1000;
  const qint64 hours = seconds / 3600;
  const QString minSec = QStringLiteral("%1:%2")
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return hours != 0 ? QString::number(hours) + QLatin1Char(':') + minSec : minSec;
}

QString fmtSize(qint64 n) {
  // The first limit above the value picks the unit, so 1536 becomes "1.5 KB".
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return QString::number(double(n) / 1024, 'f', 1) + QStringLiteral(" KB");
  if (n < 1073741824) return QString::number(double(n) / 1048576, 'f', 1) + QStringLiteral(" MB");
  return QString::number(double(n) / 1073741824, 'f', 2) + QStringLiteral(" GB");
}

}  // namespace ql
