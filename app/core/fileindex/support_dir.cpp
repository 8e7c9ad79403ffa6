#include "app/core/fileindex/support_dir.h"

#include <QStandardPaths>

namespace ql {

QString defaultSupportDir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

}  // namespace ql
