#include "app/features/routing/routing_rows.h"

#include <algorithm>

namespace ql {

QString installedListState(AsyncValue<std::vector<InstalledApp>>::Status status) {
  switch (status) {
    case AsyncValue<std::vector<InstalledApp>>::Status::loading:
      return QStringLiteral("loading");
    case AsyncValue<std::vector<InstalledApp>>::Status::failed:
      return QStringLiteral("failed");
    case AsyncValue<std::vector<InstalledApp>>::Status::ready:
      break;
  }
  return QStringLiteral("ready");
}

namespace {

QString lower(const QString& s) { return s.toLower(); }

// Lower-cased names, code unit by code unit.
bool nameBefore(const InstalledApp& a, const InstalledApp& b) { return lower(a.appName) < lower(b.appName); }

QString plusOthers(const QString& first, std::size_t count) {
  if (count <= 1) return first;
  return first + QStringLiteral(" +") + QString::number(qint64(count - 1));
}

}  // namespace

QString ruleChoice(const AppRouteRule* rule) {
  if (rule == nullptr) return QString::fromLatin1(kChoiceDefault);
  switch (rule->target) {
    case RouteTarget::direct:
      return QString::fromLatin1(kChoiceDirect);
    case RouteTarget::block:
      return QString::fromLatin1(kChoiceBlock);
    case RouteTarget::server:
      if (rule->serverId) return QString::fromLatin1(kChoiceServerPrefix) + QString::fromStdString(*rule->serverId);
      return QString::fromLatin1(kChoiceDefault);
    case RouteTarget::useDefault:
      return QString::fromLatin1(kChoiceDefault);
  }
  return QString::fromLatin1(kChoiceDefault);
}

const AppRouteRule* ruleOf(const std::vector<AppRouteRule>& rules, const QString& packageName) {
  const std::string package = packageName.toStdString();
  for (const AppRouteRule& r : rules) {
    if (r.packageName == package) return &r;
  }
  return nullptr;
}

std::optional<RuleChange> ruleChangeFor(const InstalledApp& app, const QString& choice) {
  if (choice.isEmpty()) return std::nullopt;
  RuleChange change;
  change.rule.packageName = app.packageName.toStdString();
  change.rule.uid = app.uid;
  if (choice == QLatin1String(kChoiceDefault)) {
    change.kind = RuleChange::Kind::remove;
    return change;
  }
  change.kind = RuleChange::Kind::upsert;
  if (choice == QLatin1String(kChoiceDirect)) {
    change.rule.target = RouteTarget::direct;
  } else if (choice == QLatin1String(kChoiceBlock)) {
    change.rule.target = RouteTarget::block;
  } else {
    // Any other value names a server after its "srv:".
    change.rule.target = RouteTarget::server;
    change.rule.serverId = choice.mid(int(std::string_view(kChoiceServerPrefix).size())).toStdString();
  }
  return change;
}

bool appMatches(const InstalledApp& app, const QString& lowerQuery) {
  if (lowerQuery.isEmpty()) return true;
  return lower(app.appName).contains(lowerQuery) || lower(app.packageName).contains(lowerQuery);
}

std::vector<InstalledApp> sortedByName(std::vector<InstalledApp> apps) {
  std::stable_sort(apps.begin(), apps.end(), nameBefore);
  return apps;
}

std::vector<InstalledApp> routingScreenRows(const std::vector<InstalledApp>& apps,
                                            const std::vector<AppRouteRule>& rules, const QString& query) {
  const QString q = lower(query);
  std::vector<InstalledApp> kept;
  for (const InstalledApp& app : apps) {
    if (appMatches(app, q)) kept.push_back(app);
  }
  auto pinned = [&rules](const InstalledApp& app) {
    const std::string package = app.packageName.toStdString();
    return std::any_of(rules.begin(), rules.end(), [&](const AppRouteRule& r) {
      return r.packageName == package && (r.target == RouteTarget::direct || r.target == RouteTarget::block);
    });
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const InstalledApp& a, const InstalledApp& b) {
    const bool pa = pinned(a);
    const bool pb = pinned(b);
    if (pa != pb) return pa;
    return nameBefore(a, b);
  });
  return kept;
}

ShownText ruAppsSummary(const std::vector<std::string>& effective,
                        const std::optional<std::vector<InstalledApp>>& installed) {
  if (effective.empty()) return {QStringLiteral("routingNotSelected"), {}};
  const QString first = QString::fromStdString(effective.front());
  QString name = first;
  if (installed) {
    const auto it = std::find_if(installed->begin(), installed->end(),
                                 [&](const InstalledApp& app) { return app.packageName == first; });
    if (it != installed->end()) name = it->appName;
  }
  return {{}, plusOthers(name, effective.size())};
}

ShownText ruSitesSummary(const std::vector<std::string>& effective) {
  if (effective.empty()) return {QStringLiteral("routingNotSet"), {}};
  return {{}, plusOthers(QString::fromStdString(effective.front()), effective.size())};
}

std::vector<InstalledApp> ruAppsSheetRows(const std::vector<InstalledApp>& picked,
                                          const std::vector<InstalledApp>& installed, const QString& lowerQuery) {
  std::vector<InstalledApp> rows;
  for (const InstalledApp& app : picked) {
    if (appMatches(app, lowerQuery)) rows.push_back(app);
  }
  for (const InstalledApp& app : installed) {
    const bool wasPicked = std::any_of(picked.begin(), picked.end(),
                                       [&](const InstalledApp& p) { return p.packageName == app.packageName; });
    if (!wasPicked && appMatches(app, lowerQuery)) rows.push_back(app);
  }
  return rows;
}

DomainRows ruSitesSheetRows(const std::vector<std::string>& effective, const QString& lowerQuery) {
  DomainRows out;
  const std::string q = lowerQuery.toStdString();
  for (const std::string& d : effective) {
    if (q.empty() || d.find(q) != std::string::npos) out.domains.push_back(d);
  }
  if (out.domains.empty()) {
    out.emptyKey = effective.empty() ? QStringLiteral("routingListEmpty") : QStringLiteral("miscNothingFound");
  }
  return out;
}

}  // namespace ql
