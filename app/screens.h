#pragma once

#include <memory>

namespace ql {

class AppSession;
class ScreenRegistry;

// The page of every route that has a screen of its own; the other routes
// show their placeholder. A screen takes its route with one line here
// (docs/areas/shell.md).
std::unique_ptr<ScreenRegistry> appScreens(AppSession& session);

}  // namespace ql
