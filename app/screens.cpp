#include "app/screens.h"

#include "app/core/session/app_session.h"
#include "app/features/premium/premium_screen.h"
#include "app/ui/shell/screen_registry.h"

namespace ql {

std::unique_ptr<ScreenRegistry> appScreens(AppSession& session) {
  auto screens = std::make_unique<ScreenRegistry>();
  // One line per screen (docs/areas/shell.md, "Adding a screen").
  screens->add(route::kPremium, [&session](const RouteMatch&) {
    return ScreenPage{
        premiumPageUrl(),
        makePremiumViewModel(session.settings(), session.accounts(), session.vpnController(), session.fileServers()),
        {}};
  });
  return screens;
}

}  // namespace ql
