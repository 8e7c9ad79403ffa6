#pragma once

// The "My server" page ("/my-server"): MyServerPage.qml over a new
// MyServerPageModel, which the page owns once it is shown.
//   screens->add(route::kMyServer, [&session](const RouteMatch&) { return myServerScreen(session); });

#include "app/ui/shell/screen_registry.h"

namespace ql {

class AppSession;

ScreenPage myServerScreen(AppSession& session);

}  // namespace ql
