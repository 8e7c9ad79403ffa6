#include "app/ui/shell/routes.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace ql {

const std::array<RouteInfo, 19>& appRoutes() {
  static const std::array<RouteInfo, 19> routes{{
      {route::kHome, "navHome"},
      {route::kQuickSettings, "navQuickSettings"},
      {route::kServers, "serversTitle"},
      {route::kServersAdd, "serversAddTitle"},
      {route::kServersEdit, "serversEditTitle"},
      {route::kRouting, "routingTitle"},
      {route::kSplitTunneling, "miscSplitTunnelTitle"},
      {route::kSettings, "settingsTitle"},
      {route::kAppLock, "privLockOn"},
      {route::kIgnoreRules, "fsIgnoreRules"},
      {route::kPremium, "premiumTitle"},
      {route::kResetPassword, "familyResetTitle"},
      {route::kConfirmLogin, "familyConfirmLoginTitle"},
      {route::kConfirmContact, "premiumChangeEmail"},
      {route::kLogs, "miscLogsTitle"},
      {route::kFolderBrowser, "helpFolderTitle"},
      {route::kWebDavClient, "wcTitle"},
      {route::kMockLocation, "miscMockLocationTitle"},
      {route::kMyServer, "navMyServer"},
  }};
  return routes;
}

std::optional<QString> RouteMatch::queryValue(const QString& key) const {
  auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return *it;
}

std::optional<RouteMatch> matchLocation(const QString& location) {
  const QUrl url(location, QUrl::StrictMode);
  if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty()) return std::nullopt;
  const QString path = url.path(QUrl::FullyDecoded);
  if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
  // Split before decoding: a parameter may hold an encoded "/" ("%2F").
  QStringList parts;
  for (const QString& part : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    parts.push_back(QUrl::fromPercentEncoding(part.toUtf8()));
  }
  for (const RouteInfo& r : appRoutes()) {
    const QStringList pattern = QString::fromLatin1(r.pattern).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pattern.size() != parts.size()) continue;
    RouteMatch m;
    bool ok = true;
    for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
      if (pattern[i].startsWith(QLatin1Char(':'))) {
        m.params.insert(pattern[i].mid(1), parts[i]);
      } else {
        ok = pattern[i] == parts[i];
      }
    }
    if (!ok) continue;
    m.pattern = QString::fromLatin1(r.pattern);
    m.titleKey = r.titleKey;
    m.location = location;
    m.path = path;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
      if (!m.query.contains(key)) m.query.insert(key, value);
    }
    return m;
  }
  return std::nullopt;
}

const std::array<ShellDestination, 7>& shellDestinations() {
  static const std::array<ShellDestination, 7> tabs{{
      {"premium", "premiumTitle", route::kPremium},
      {"home", "navHome", route::kHome},
      {"folder", "helpFolderTitle", route::kFolderBrowser},
      {"cloud", "wcTitle", route::kWebDavClient},
      {"sliders", "navQuickSettings", route::kQuickSettings},
      {"server", "navMyServer", route::kMyServer},
      {"settings", "settingsTitle", route::kSettings},
  }};
  return tabs;
}

int selectedDestination(const QString& location) {
  static const std::array<std::pair<const char*, const char*>, 11> prefixes{{
      {"/premium", "/premium"},
      {"/quick-settings", "/quick-settings"},
      {"/folder-browser", "/folder-browser"},
      {"/webdav-client", "/webdav-client"},
      {"/my-server", "/my-server"},
      {"/mock-location", "/mock-location"},
      {"/split-tunneling", "/settings"},
      {"/routing", "/settings"},
      {"/settings", "/settings"},
      {"/logs", "/settings"},
      {"/servers", "/settings"},
  }};
  QString tab = QStringLiteral("/");
  for (const auto& [prefix, key] : prefixes) {
    if (location.startsWith(QLatin1String(prefix))) {
      tab = QString::fromLatin1(key);
      break;
    }
  }
  const auto& tabs = shellDestinations();
  int home = -1;
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
    if (tab == QLatin1String(tabs[i].location)) return i;
    if (QLatin1String(tabs[i].location) == QLatin1String(route::kHome)) home = i;
  }
  return home >= 0 ? home : 0;
}

ShellLayout shellLayoutFor(double width) {
  if (width >= 1100) return ShellLayout::extendedRail;
  if (width >= 720) return ShellLayout::rail;
  return ShellLayout::bottomBar;
}

const char* shellLayoutName(ShellLayout layout) {
  switch (layout) {
    case ShellLayout::rail:
      return "rail";
    case ShellLayout::extendedRail:
      return "extendedRail";
    case ShellLayout::bottomBar:
      break;
  }
  return "bottomBar";
}

std::optional<int> swipeTarget(int current, std::optional<double> velocity) {
  if (!velocity || std::isnan(*velocity) || std::abs(*velocity) < kMinSwipeVelocity) return std::nullopt;
  const int target = *velocity >= 0 ? current - 1 : current + 1;
  const auto& tabs = shellDestinations();
  if (target < 0 || target >= static_cast<int>(tabs.size()) || target == current) return std::nullopt;
  if (QLatin1String(tabs[target].location) == QLatin1String(route::kPremium)) return std::nullopt;
  return target;
}

}  // namespace ql
