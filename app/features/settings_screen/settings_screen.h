#pragma once

// The settings and logs pages: each route's QML (compiled into the library)
// with a new view-model, which the page owns once it is shown.
//   screens->add(route::kSettings, [&session](const RouteMatch&) { return settingsScreen(session); });
//   screens->add(route::kLogs, [&session](const RouteMatch&) { return logsScreen(session.core()); });
// The pages move through the shell's router (the `Navigator` singleton of Quillon.Ui).

#include "app/ui/shell/screen_registry.h"

namespace ql {

class AppSession;
class CoreServices;

// "/settings".
ScreenPage settingsScreen(AppSession& session);
// "/logs".
ScreenPage logsScreen(CoreServices& core);

}  // namespace ql
