#include "app/core/desktop/system_opener.h"

#include "app/core/desktop/process_starter.h"

#include <QFileInfo>

namespace ql {

QUrl openerUriFor(const QString& path) {
  if (path.isEmpty()) return {};
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

bool XdgSystemOpener::openPath(const QString& path) {
  const QUrl uri = openerUriFor(path);
  if (uri.isEmpty()) return false;
  return processes_.startDetached(program_, {uri.toString(QUrl::FullyEncoded)});
}

}  // namespace ql
