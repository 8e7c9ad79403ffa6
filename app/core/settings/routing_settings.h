#pragma once

#include "app/core/routing/ad_block_mode.h"
#include "app/core/routing/app_route_rule.h"
#include "app/core/routing/mock_location.h"
#include "app/core/settings/setting.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ql {

class SettingsStore;

// The routing and server-set settings of the settings store: Russian domains
// and applications with the user's edits, per-application route rules and
// their reconciliation, the Russian traffic target, ad blocking,
// destinations always tunnelled, server-id sets and groups, the
// server remembered per network, the selected server, the manual-stop flag
// and the mock location. All keys are global.
//
// Getters read the preferences synchronously; setters change memory at once
// and complete when the change is durable. A setter that changes several
// keys makes all its in-memory changes before it first waits.
class RoutingSettings {
 public:
  explicit RoutingSettings(SettingsStore& repo) : repo_(repo) {}

  // ---- Russian domains ----
  std::vector<std::string> getRuDomainsServer() const;
  std::vector<std::string> getRuDomainsAdded() const;
  std::vector<std::string> getRuDomainsRemoved() const;
  std::vector<std::string> getEffectiveRuDomains() const;
  QCoro::Task<void> setRuDomainsServer(std::vector<std::string> domains);
  QCoro::Task<void> addRuDomain(std::string domain);
  QCoro::Task<void> removeRuDomain(std::string domain);

  // ---- Russian applications ----
  std::vector<std::string> getRuAppsAuto() const;
  QCoro::Task<void> setRuAppsAuto(std::vector<std::string> packages);
  std::vector<std::string> getRuAppsAdded() const;
  std::vector<std::string> getRuAppsRemoved() const;
  std::vector<std::string> getEffectiveRuApps() const;
  QCoro::Task<void> addRuApp(std::string package);
  QCoro::Task<void> removeRuApp(std::string package);

  // ---- Route rules ----
  // Throws RouteRulesFormatError when the stored rules cannot be decoded.
  std::vector<AppRouteRule> getRules() const;
  // For building a connection: an undecodable rule is skipped instead of
  // failing the whole read. Each skipped rule is logged as a warning and,
  // when `notes` is given, described there for the caller's error log.
  std::vector<AppRouteRule> getRulesSkippingBad(std::vector<std::string>* notes = nullptr) const;
  QCoro::Task<void> saveRules(std::vector<AppRouteRule> rules);
  // The stored rules without the package's rules, then the new rule.
  QCoro::Task<std::vector<AppRouteRule>> upsertRule(AppRouteRule rule);
  QCoro::Task<std::vector<AppRouteRule>> removeRule(std::string packageName);
  std::vector<std::string> getRuRuleApplied() const;
  // Rewrites the rules so each effective Russian application (browsers and
  // home-network clients excepted) follows `target`: a direct rule for
  // "__direct__", a server rule for a known server id, and no rule of ours
  // for an automatic or unknown choice. Returns the rules saved.
  QCoro::Task<std::vector<AppRouteRule>> reconcileRuAppRules(std::string target,
                                                             std::unordered_set<std::string> serverIds,
                                                             std::map<std::string, std::int64_t> uidFor);

  // ---- Russian traffic target ----
  std::string getRuRouteTarget() const;
  QCoro::Task<void> setRuRouteTarget(std::string target);

  // ---- Ad blocking ----
  AdBlockMode getAdBlockMode() const;
  QCoro::Task<void> setAdBlockMode(AdBlockMode mode);

  // ---- Destinations always tunnelled ----
  // The stored list when non-empty, else the built-in list.
  std::vector<std::string> getForceTunnel() const;
  QCoro::Task<void> setForceTunnelServer(std::vector<std::string> entries);

  // ---- Server-id sets (stored order, no repeats) ----
  std::vector<std::string> getManagedServerIds() const;
  QCoro::Task<void> addManagedServerId(std::string id);
  QCoro::Task<void> removeManagedServerId(std::string id);
  std::vector<std::string> getNonForeignServerIds() const;
  QCoro::Task<void> addNonForeignServerId(std::string id);
  QCoro::Task<void> removeNonForeignServerId(std::string id);
  std::vector<std::string> getRuServerIds() const;
  QCoro::Task<void> addRuServerId(std::string id);
  QCoro::Task<void> removeRuServerId(std::string id);
  std::vector<std::string> getProxyServerIds() const;
  QCoro::Task<void> addProxyServerId(std::string id);
  QCoro::Task<void> removeProxyServerId(std::string id);
  std::vector<std::string> getWhitelistServerIds() const;
  QCoro::Task<void> addWhitelistServerId(std::string id);
  QCoro::Task<void> removeWhitelistServerId(std::string id);

  // ---- Server groups ----
  std::map<std::string, std::string> getServerGroups() const;
  QCoro::Task<void> setServerGroup(std::string serverId, std::string groupName);

  // ---- Server remembered per network ----
  std::optional<std::string> getNetworkTransport(std::string_view networkKey) const;
  QCoro::Task<void> setNetworkTransport(std::string networkKey, std::string serverId);

  // ---- Selected and resolved server, manual stop, provisioning ----
  // A stored "__auto__" reads as "__auto_foreign__".
  std::optional<std::string> getDefaultServerId() const;
  QCoro::Task<void> setDefaultServerId(std::optional<std::string> id);
  std::optional<std::string> getLastAutoResolvedId() const;
  QCoro::Task<void> setLastAutoResolvedId(std::optional<std::string> id);
  bool getManualStop() const;
  QCoro::Task<void> setManualStop(bool stopped);
  bool getAmsterdamProvisioned() const;
  QCoro::Task<void> setAmsterdamProvisioned();

  // ---- Mock location ----
  std::optional<MockLocation> getActiveMock() const;
  QCoro::Task<void> setActiveMock(std::optional<MockLocation> location);
  std::vector<MockLocation> getMockFavorites() const;
  QCoro::Task<void> setMockFavorites(std::vector<MockLocation> locations);

 private:
  std::vector<std::string> idSet(Setting<StringList> setting) const;
  QCoro::Task<void> addToIdSet(Setting<StringList> setting, std::string id);
  QCoro::Task<void> removeFromIdSet(Setting<StringList> setting, std::string id);
  QCoro::Task<void> writeEdit(Setting<StringList> addedSetting, Setting<StringList> removedSetting,
                              std::vector<std::string> added, std::vector<std::string> removed);

  SettingsStore& repo_;
};

}  // namespace ql
