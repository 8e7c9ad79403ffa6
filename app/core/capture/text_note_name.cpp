#include "app/core/capture/text_note_name.h"

#include "app/core/capture/capture_name.h"

namespace ql {

QString textNoteFileName(const QString& field, const QDateTime& now) {
  QString name = field;
  name.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
  name = name.trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return captureFileName(now, QStringLiteral("txt"));
  if (!name.contains(QLatin1Char('.'))) name += QStringLiteral(".txt");
  return name;
}

}  // namespace ql
