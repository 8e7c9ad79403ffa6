#include "app/features/file_viewer/file_opener.h"

#include "app/core/session/paste_helper_launch.h"

#include <QFileInfo>

namespace ql {

FileOpener::OpenFn xdgFileOpener(ProcessStarter& starter) {
  return [&starter](const QString& path) {
    // An absolute path: xdg-open never reads it as an option or an address.
    const QString file = QFileInfo(path).absoluteFilePath();
    return starter.startDetached(QStringLiteral("xdg-open"), {file});
  };
}

}  // namespace ql
