#pragma once

// The pure rules of the routing screens: which choice a rule shows, the
// routing screen's rows, the rule a choice makes, the summaries of the
// Russian applications and sites, and the rows of their sheets.

#include "app/core/host/installed_app.h"
#include "app/core/routing/app_route_rule.h"
#include "app/core/state/async_value.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// A list of installed programs as its page shows it: "loading", "failed"
// or "ready".
QString installedListState(AsyncValue<std::vector<InstalledApp>>::Status status);

// The routing screen's choice values: "default", "direct", "block" and
// "srv:" followed by a server id.
inline constexpr char kChoiceDefault[] = "default";
inline constexpr char kChoiceDirect[] = "direct";
inline constexpr char kChoiceBlock[] = "block";
inline constexpr char kChoiceServerPrefix[] = "srv:";

// The choice a rule shows: none, useDefault and a server rule without a
// server are "default".
QString ruleChoice(const AppRouteRule* rule);
// The first rule of the package, or null.
const AppRouteRule* ruleOf(const std::vector<AppRouteRule>& rules, const QString& packageName);

// What a choice does to the package's rule.
struct RuleChange {
  enum class Kind { remove, upsert };
  Kind kind = Kind::remove;
  AppRouteRule rule;  // upsert: the new rule; remove: only its packageName
};
// None for an empty value.
std::optional<RuleChange> ruleChangeFor(const InstalledApp& app, const QString& choice);

// Whether the lower-cased name or package contains `lowerQuery` (always
// for an empty one).
bool appMatches(const InstalledApp& app, const QString& lowerQuery);

// The routing screen's rows: the matching applications, those with a direct
// or block rule first, each part by lower-cased name (code units), the
// host's order kept between equal names.
std::vector<InstalledApp> routingScreenRows(const std::vector<InstalledApp>& apps,
                                            const std::vector<AppRouteRule>& rules, const QString& query);

// By lower-cased name, the host's order kept between equal names.
std::vector<InstalledApp> sortedByName(std::vector<InstalledApp> apps);

// A text to show: a catalogue key, or (when the key is empty) the text.
struct ShownText {
  QString key;
  QString text;
  bool operator==(const ShownText&) const = default;
};

// The Russian applications button: "routingNotSelected" for none, else the
// first entry's name, with " +" and the number of the others. The name is
// the appName of the first listed program with that package once the list
// is known, else the package itself.
ShownText ruAppsSummary(const std::vector<std::string>& effective,
                        const std::optional<std::vector<InstalledApp>>& installed);
// The Russian sites button: "routingNotSet", the domain, or the first
// domain with " +" and the number of the others.
ShownText ruSitesSummary(const std::vector<std::string>& effective);

// The Russian applications sheet's rows: the programs picked from disk in
// this sheet (newest first), then the listed ones not among them, each kept
// when it matches the lower-cased query.
std::vector<InstalledApp> ruAppsSheetRows(const std::vector<InstalledApp>& picked,
                                          const std::vector<InstalledApp>& installed, const QString& lowerQuery);

// The Russian sites sheet's list: the domains containing the lower-cased
// query, and the catalogue key shown instead when none is left
// ("routingListEmpty" when there are no domains at all, else
// "miscNothingFound"; empty while rows remain).
struct DomainRows {
  std::vector<std::string> domains;
  QString emptyKey;
};
DomainRows ruSitesSheetRows(const std::vector<std::string>& effective, const QString& lowerQuery);

}  // namespace ql
