/*
 * Wraps a system opener as a plain callable, holding it by reference, so the opener must outlive
 * every copy.
 */
#include "app/features/file_viewer/file_opener.h"

#include "app/core/desktop/system_opener.h"

namespace ql {

FileOpener::OpenFn systemFileOpener(SystemOpener& opener) {
  return [&opener](const QString& path) { return opener.openPath(path); };
}

}  // namespace ql
