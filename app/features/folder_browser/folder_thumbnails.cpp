#include "app/features/folder_browser/folder_thumbnails.h"

namespace ql {

// Until a thumbnail provider is registered every tile shows its kind icon.
QString folderThumbUrl(const QString&, const QFileInfo&) { return {}; }

}  // namespace ql
