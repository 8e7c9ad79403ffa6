/*
 * Compares two version texts part by part as numbers, the leftmost difference deciding.
 */
#include "app/core/update/update_info.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace ql {

bool isNewerVersion(const QString& candidate, const QString& current) {
  const QString a = candidate.trimmed();
  const QString b = current.trimmed();
  if (a.isEmpty() || b.isEmpty()) return false;
  static const QRegularExpression separators(QStringLiteral("[.\\-+]"));
  const QStringList pa = a.split(separators);
  const QStringList pb = b.split(separators);
  auto part = [](const QStringList& parts, qsizetype i) -> qlonglong {
    if (i >= parts.size()) return 0;
    bool ok = false;
    const qlonglong n = parts[i].toLongLong(&ok);
    // A number too large for 64 bits also counts as 0.
    return ok ? n : 0;
  };
  const qsizetype n = std::max(pa.size(), pb.size());
  for (qsizetype i = 0; i < n; ++i) {
    const qlonglong x = part(pa, i);
    const qlonglong y = part(pb, i);
    // "1.10.0" beats "1.9.3" because 10 > 9 in the second part; "2.0-beta" against "2.0" compares
    // 0 with 0 and ends as not newer.
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace ql
