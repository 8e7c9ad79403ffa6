#pragma once

#include <QFileInfo>
#include <QString>

namespace ql {

// The picture a tile shows over its kind icon: "" when the entry gets none,
// otherwise an "image://fbthumb/..." address the thumbnail provider answers.
QString folderThumbUrl(const QString& absolutePath, const QFileInfo& info);

}  // namespace ql
