#pragma once

#include "app/ui/shell/routes.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>

namespace ql {

// What a route's page is made of: its QML (compiled into the library, read
// from "qrc:/Quillon/<Module>/<Page>.qml"), the view-model the page shows
// (given to the page as its `viewModel` property and owned by the page from
// then on, so it goes with it), and further initial properties.
struct ScreenPage {
  QUrl qml;
  QObject* viewModel = nullptr;
  QVariantMap properties;
};

// Makes a page for a matched location; called each time the router shows
// the route (a route's page never outlives it).
using ScreenFactory = std::function<ScreenPage(const RouteMatch& match)>;

// The page factory of every route. A route whose screen is not built yet
// shows a labelled placeholder (its title and "not available yet"); a
// screen takes its route over with one registration (app/screens.cpp):
//
//   screens.add(route::kRouting, [&s](const RouteMatch&) { return routingScreen(s); });
class ScreenRegistry {
 public:
  // Replaces what `pattern` (one of route::k...) shows.
  void add(const char* pattern, ScreenFactory factory);
  bool isPlaceholder(const QString& pattern) const { return factories_.count(pattern) == 0; }
  // The registered page, else the placeholder.
  ScreenPage make(const RouteMatch& match) const;

 private:
  std::map<QString, ScreenFactory> factories_;
};

// The placeholder of a route without a screen yet (Quillon.Shell
// PlaceholderPage.qml): its title's catalogue key and its location.
ScreenPage placeholderPage(const RouteMatch& match);

}  // namespace ql
