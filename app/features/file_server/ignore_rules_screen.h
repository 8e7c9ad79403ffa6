#pragma once

// The file-server module's own screen: the ignore-rules editor
// ("/ignore-rules"), its QML page with a new view-model the page owns. The
// settings block (FileServerContent.qml in "Quillon.FileServer", over a
// FileServerContentModel) is placed by the screens that show it.
//   screens->add(route::kIgnoreRules, [&session](const RouteMatch&) {
//     return ignoreRulesScreen(session.fileServers());
//   });

#include "app/ui/shell/screen_registry.h"

namespace ql {

class FileServerControllers;

ScreenPage ignoreRulesScreen(FileServerControllers& fileServers);

}  // namespace ql
