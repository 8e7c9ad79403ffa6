#pragma once

// The home screen's page ("/"): HomePage.qml over a new HomeViewModel,
// which the page owns once it is shown. Whatever must live exactly as long
// as the home screen is made here as a child of the view-model.
//   screens->add(route::kHome, [&session](const RouteMatch&) { return homeScreen(session); });

#include "app/ui/shell/screen_registry.h"

#include <QUrl>

namespace ql {

class AppSession;

ScreenPage homeScreen(AppSession& session);
QUrl homePageUrl();

}  // namespace ql
