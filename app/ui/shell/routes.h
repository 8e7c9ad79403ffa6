#pragma once
// The application's locations and the shell's tabs: pure tables and rules,
// so the router, the shell and their tests share one definition.

#include <QMap>
#include <QString>

#include <array>
#include <optional>

namespace ql {

namespace route {
inline constexpr char kHome[] = "/";
inline constexpr char kQuickSettings[] = "/quick-settings";
inline constexpr char kServers[] = "/servers";
inline constexpr char kServersAdd[] = "/servers/add";
inline constexpr char kServersEdit[] = "/servers/edit/:id";
inline constexpr char kRouting[] = "/routing";
inline constexpr char kSplitTunneling[] = "/split-tunneling";
inline constexpr char kSettings[] = "/settings";
inline constexpr char kAppLock[] = "/app-lock";
inline constexpr char kIgnoreRules[] = "/ignore-rules";
inline constexpr char kPremium[] = "/premium";
inline constexpr char kResetPassword[] = "/reset-password";
inline constexpr char kConfirmLogin[] = "/confirm-login";
inline constexpr char kConfirmContact[] = "/confirm-contact";
inline constexpr char kLogs[] = "/logs";
inline constexpr char kFolderBrowser[] = "/folder-browser";
inline constexpr char kWebDavClient[] = "/webdav-client";
inline constexpr char kMockLocation[] = "/mock-location";
inline constexpr char kMyServer[] = "/my-server";
}  // namespace route

// One route: its pattern (":id" is a path parameter) and the catalogue key
// of its title (what its placeholder page shows until its screen exists).
struct RouteInfo {
  const char* pattern;
  const char* titleKey;
};
const std::array<RouteInfo, 19>& appRoutes();

// A location matched to its route: "/servers/edit/42?x=1" matches
// "/servers/edit/:id" with the parameter "id" "42" and the query "x" "1".
struct RouteMatch {
  QString pattern;
  QString location;  // as asked for (path and query)
  QString path;
  QMap<QString, QString> params;
  QMap<QString, QString> query;  // decoded; a key given twice keeps its first value
  std::optional<QString> queryValue(const QString& key) const;
  const char* titleKey = "";
};
// None for a location no route takes (the router then stays where it is).
std::optional<RouteMatch> matchLocation(const QString& location);

// The shell's tabs, in order: icon, label (catalogue key), location.
struct ShellDestination {
  const char* icon;
  const char* labelKey;
  const char* location;
};
const std::array<ShellDestination, 7>& shellDestinations();

// The highlighted tab for a location: the first matching prefix of the
// table (the routing, split-tunnel, logs and server pages belong to
// Settings), else Home.
int selectedDestination(const QString& location);

// Rail from 720 logical pixels, extended from 1100, else the bottom bar.
enum class ShellLayout { bottomBar, rail, extendedRail };
ShellLayout shellLayoutFor(double width);
const char* shellLayoutName(ShellLayout layout);

// The tab a horizontal swipe of the bottom bar opens: none without a
// velocity or below 250 px/s; a swipe to the right (0 or more) goes one tab
// back, to the left one tab on; never outside the tabs, never to the
// account tab ("/premium").
inline constexpr double kMinSwipeVelocity = 250.0;
std::optional<int> swipeTarget(int current, std::optional<double> velocity);

}  // namespace ql
