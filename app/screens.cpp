#include "app/screens.h"

#include "app/core/session/app_session.h"
#include "app/ui/shell/screen_registry.h"

namespace ql {

std::unique_ptr<ScreenRegistry> appScreens(AppSession& session) {
  auto screens = std::make_unique<ScreenRegistry>();
  // One line per screen, e.g.
  //   screens->add(route::kRouting, [&session](const RouteMatch&) { return routingScreen(session); });
  (void)session;
  return screens;
}

}  // namespace ql
