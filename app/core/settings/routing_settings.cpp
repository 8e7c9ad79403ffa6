/*
 * Turns stored preferences into routing values and back: each getter reads the store afresh and
 * decodes or merges what it finds, and each setter encodes and writes. No copy of a value is kept
 * here, so the store is the sole shared state and a getter called right after a setter sees the
 * new value. Edits to lists and rules follow one path: read the current value, compute the new one
 * in a helper, write it whole. QCoro tasks start running inside the call, so this read and write
 * finish before the caller regains control, and awaiting the task only waits for durability. Keep
 * a wait from slipping between the read and the write, or quick successive edits could overwrite
 * each other.
 */
#include "app/core/settings/routing_settings.h"

#include "app/core/routing/force_tunnel_defaults.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>

namespace ql {
namespace {

Q_LOGGING_CATEGORY(lcRouting, "ql.routing")

}  // namespace

// ---- Russian domains ----

std::vector<std::string> RoutingSettings::getRuDomainsServer() const {
  // Presence decides here, not content: a server list that reads as present but empty is returned
  // as it is, and the older key is consulted only when there is no value.
  if (auto l = repo_.get(settings::kRuDomainsServer)) return *l;
  return repo_.get(settings::kRuDomains);
}

std::vector<std::string> RoutingSettings::getRuDomainsAdded() const { return repo_.get(settings::kRuDomainsAdded); }

std::vector<std::string> RoutingSettings::getRuDomainsRemoved() const { return repo_.get(settings::kRuDomainsRemoved); }

// Merged on every call from the server's list and the user's two edit lists. Nothing merged is
// stored, so a new server list or a new edit shows in the next call.
std::vector<std::string> RoutingSettings::getEffectiveRuDomains() const {
  return effectiveRuDomains(getRuDomainsServer(), getRuDomainsAdded(), getRuDomainsRemoved());
}

// Touches only the server's list. The user's additions and removals sit under their own keys and
// so survive each update from the server.
QCoro::Task<void> RoutingSettings::setRuDomainsServer(std::vector<std::string> domains) {
  co_await repo_.set(settings::kRuDomainsServer, normaliseServerDomains(domains));
}

// Takes both lists because one edit yields a new version of each. The awaits come after both set
// calls: waiting on the first before starting the second would let other code read the new
// additions beside the old removals.
QCoro::Task<void> RoutingSettings::writeEdit(Setting<StringList> addedSetting, Setting<StringList> removedSetting,
                                             std::vector<std::string> added, std::vector<std::string> removed) {
  // Both in-memory changes happen before the first wait, so two edits made
  // in quick succession always build on each other.
  auto first = repo_.set(addedSetting, std::move(added));
  auto second = repo_.set(removedSetting, std::move(removed));
  co_await first;
  co_await second;
}

QCoro::Task<void> RoutingSettings::addRuDomain(std::string domain) {
  auto edit = editRuDomains(getRuDomainsAdded(), getRuDomainsRemoved(), domain, true);
  // No result from the helper means there is nothing to store, so the task completes without a
  // write.
  if (!edit) co_return;
  co_await writeEdit(settings::kRuDomainsAdded, settings::kRuDomainsRemoved, std::move(edit->added),
                     std::move(edit->removed));
}

// The mirror of addRuDomain, with false as the direction. The server's list is not edited; the
// removal is expressed through the user's lists and takes effect in getEffectiveRuDomains.
QCoro::Task<void> RoutingSettings::removeRuDomain(std::string domain) {
  auto edit = editRuDomains(getRuDomainsAdded(), getRuDomainsRemoved(), domain, false);
  if (!edit) co_return;
  co_await writeEdit(settings::kRuDomainsAdded, settings::kRuDomainsRemoved, std::move(edit->added),
                     std::move(edit->removed));
}

// ---- Russian applications ----

std::vector<std::string> RoutingSettings::getRuAppsAuto() const {
  // Same rule as for domains: the older key serves only while the newer one has no value.
  if (auto l = repo_.get(settings::kRuAppsAuto)) return *l;
  return repo_.get(settings::kRuBypassPackages);
}

QCoro::Task<void> RoutingSettings::setRuAppsAuto(std::vector<std::string> packages) {
  co_await repo_.set(settings::kRuAppsAuto, std::move(packages));
}

std::vector<std::string> RoutingSettings::getRuAppsAdded() const { return repo_.get(settings::kRuAppsAdded); }

std::vector<std::string> RoutingSettings::getRuAppsRemoved() const { return repo_.get(settings::kRuAppsRemoved); }

std::vector<std::string> RoutingSettings::getEffectiveRuApps() const {
  return effectiveRuApps(getRuAppsAuto(), getRuAppsAdded(), getRuAppsRemoved());
}

// Changes only the user's lists. Route rules already stored stay as they are until
// reconcileRuAppRules next runs and reads the effective list.
QCoro::Task<void> RoutingSettings::addRuApp(std::string package) {
  auto edit = editRuApps(getRuAppsAdded(), getRuAppsRemoved(), package, true);
  if (!edit) co_return;
  co_await writeEdit(settings::kRuAppsAdded, settings::kRuAppsRemoved, std::move(edit->added),
                     std::move(edit->removed));
}

QCoro::Task<void> RoutingSettings::removeRuApp(std::string package) {
  auto edit = editRuApps(getRuAppsAdded(), getRuAppsRemoved(), package, false);
  if (!edit) co_return;
  co_await writeEdit(settings::kRuAppsAdded, settings::kRuAppsRemoved, std::move(edit->added),
                     std::move(edit->removed));
}

// ---- Route rules ----

std::vector<AppRouteRule> RoutingSettings::getRules() const {
  return decodeRouteRules(repo_.get(settings::kRoutingRules));
}

// Differs from getRules in that one bad rule does not cost the caller the others. The descriptions
// are appended to `notes`, so entries already there are kept, and a null pointer just leaves them
// to the log.
std::vector<AppRouteRule> RoutingSettings::getRulesSkippingBad(std::vector<std::string>* notes) const {
  std::vector<std::string> skipped;
  auto rules = decodeRouteRulesSkippingBad(repo_.get(settings::kRoutingRules), skipped);
  for (const auto& s : skipped) qCWarning(lcRouting).noquote() << QString::fromStdString(s);
  if (notes) notes->insert(notes->end(), skipped.begin(), skipped.end());
  return rules;
}

QCoro::Task<void> RoutingSettings::saveRules(std::vector<AppRouteRule> rules) {
  co_await repo_.set(settings::kRoutingRules, encodeRouteRules(rules));
}

// An undecodable stored list makes getRules throw before anything is written, so the stored text
// stays untouched and the exception reaches whoever awaits the task. The new rule goes last even
// when it replaces one: with rules for a and b, upserting a gives b, a.
QCoro::Task<std::vector<AppRouteRule>> RoutingSettings::upsertRule(AppRouteRule rule) {
  auto rules = getRules();
  // Must run before the push_back, which moves `rule` away while this comparison still needs its
  // package name.
  std::erase_if(rules, [&](const AppRouteRule& r) { return r.packageName == rule.packageName; });
  rules.push_back(std::move(rule));
  co_await repo_.set(settings::kRoutingRules, encodeRouteRules(rules));
  co_return rules;
}

// A package without rules is not an error: the list is written back with the same rules and
// returned.
QCoro::Task<std::vector<AppRouteRule>> RoutingSettings::removeRule(std::string packageName) {
  auto rules = getRules();
  std::erase_if(rules, [&](const AppRouteRule& r) { return r.packageName == packageName; });
  co_await repo_.set(settings::kRoutingRules, encodeRouteRules(rules));
  co_return rules;
}

// The record left by the last reconciliation, handed back to reconcileRuRules on the next run.
std::vector<std::string> RoutingSettings::getRuRuleApplied() const { return repo_.get(settings::kRuRuleApplied); }

QCoro::Task<std::vector<AppRouteRule>> RoutingSettings::reconcileRuAppRules(
    std::string target, std::unordered_set<std::string> serverIds, std::map<std::string, std::int64_t> uidFor) {
  // All stored inputs are read here, before either write, so the result rests on one consistent
  // state. getRules may throw, in which case neither key changes.
  auto result = reconcileRuRules(getEffectiveRuApps(), getRuRuleApplied(), getRules(), target, serverIds, uidFor);
  auto rulesWritten = repo_.set(settings::kRoutingRules, encodeRouteRules(result.rules));
  // Started before the first wait so that the rules and the record of what was applied change
  // together in memory; the next reconciliation depends on the two matching.
  auto appliedWritten = repo_.set(settings::kRuRuleApplied, std::move(result.applied));
  co_await rulesWritten;
  co_await appliedWritten;
  // The rules are a member of `result`, not a local variable of their own, so without std::move
  // they would be copied.
  co_return std::move(result.rules);
}

// ---- Russian traffic target ----

std::string RoutingSettings::getRuRouteTarget() const {
  // An explicit target wins. Until one is stored, the answer is derived from the two older keys on
  // each read and is not written back.
  if (auto t = repo_.get(settings::kRuRouteTarget)) return *t;
  return ruRouteTargetFromLegacy(repo_.get(settings::kRussiaRouteMode), repo_.get(settings::kBypassRussia));
}

QCoro::Task<void> RoutingSettings::setRuRouteTarget(std::string target) {
  co_await repo_.set(settings::kRuRouteTarget, std::move(target));
}

// ---- Ad blocking ----

AdBlockMode RoutingSettings::getAdBlockMode() const { return adBlockModeFromName(repo_.get(settings::kAdBlock)); }

QCoro::Task<void> RoutingSettings::setAdBlockMode(AdBlockMode mode) {
  co_await repo_.set(settings::kAdBlock, std::string(adBlockModeName(mode)));
}

// ---- Destinations always tunnelled ----

std::vector<std::string> RoutingSettings::getForceTunnel() const {
  // Emptiness decides here, unlike in getRuDomainsServer. Storing an empty list, or one that
  // normalises to nothing, therefore brings the built-in list back.
  auto stored = repo_.get(settings::kForceTunnelServer);
  if (!stored.empty()) return stored;
  return forceTunnelDefaults();
}

QCoro::Task<void> RoutingSettings::setForceTunnelServer(std::vector<std::string> entries) {
  co_await repo_.set(settings::kForceTunnelServer, normaliseForceTunnel(entries));
}

// ---- Server-id sets ----

std::vector<std::string> RoutingSettings::idSet(Setting<StringList> setting) const {
  return uniqueInOrder(repo_.get(setting));
}

// Adding an id already present keeps its place but still writes, which also stores the list
// without repeats: a, b, a plus b becomes a, b.
QCoro::Task<void> RoutingSettings::addToIdSet(Setting<StringList> setting, std::string id) {
  auto ids = idSet(setting);
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  co_await repo_.set(setting, std::move(ids));
}

QCoro::Task<void> RoutingSettings::removeFromIdSet(Setting<StringList> setting, std::string id) {
  auto ids = idSet(setting);
  std::erase(ids, id);
  co_await repo_.set(setting, std::move(ids));
}

std::vector<std::string> RoutingSettings::getManagedServerIds() const { return idSet(settings::kServersManaged); }
// This and the similar methods below are plain functions that hand on the helper's task. The sets
// differ only in their key, and changing one leaves the others alone.
QCoro::Task<void> RoutingSettings::addManagedServerId(std::string id) {
  return addToIdSet(settings::kServersManaged, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeManagedServerId(std::string id) {
  return removeFromIdSet(settings::kServersManaged, std::move(id));
}

std::vector<std::string> RoutingSettings::getNonForeignServerIds() const { return idSet(settings::kServersNonForeign); }
QCoro::Task<void> RoutingSettings::addNonForeignServerId(std::string id) {
  return addToIdSet(settings::kServersNonForeign, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeNonForeignServerId(std::string id) {
  return removeFromIdSet(settings::kServersNonForeign, std::move(id));
}

std::vector<std::string> RoutingSettings::getRuServerIds() const { return idSet(settings::kServersRu); }
QCoro::Task<void> RoutingSettings::addRuServerId(std::string id) {
  return addToIdSet(settings::kServersRu, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeRuServerId(std::string id) {
  return removeFromIdSet(settings::kServersRu, std::move(id));
}

std::vector<std::string> RoutingSettings::getProxyServerIds() const { return idSet(settings::kProxyServers); }
QCoro::Task<void> RoutingSettings::addProxyServerId(std::string id) {
  return addToIdSet(settings::kProxyServers, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeProxyServerId(std::string id) {
  return removeFromIdSet(settings::kProxyServers, std::move(id));
}

std::vector<std::string> RoutingSettings::getWhitelistServerIds() const { return idSet(settings::kWhitelistServers); }
QCoro::Task<void> RoutingSettings::addWhitelistServerId(std::string id) {
  return addToIdSet(settings::kWhitelistServers, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeWhitelistServerId(std::string id) {
  return removeFromIdSet(settings::kWhitelistServers, std::move(id));
}

// ---- Server groups ----

std::map<std::string, std::string> RoutingSettings::getServerGroups() const {
  std::map<std::string, std::string> out;
  for (auto& [id, name] : decodeServerGroups(repo_.get(settings::kServerGroups))) {
    // If an id occurs twice, the later entry wins. The map orders groups by server id, not by
    // stored order.
    out[id] = std::move(name);
  }
  return out;
}

QCoro::Task<void> RoutingSettings::setServerGroup(std::string serverId, std::string groupName) {
  auto text = serverGroupsUpdate(repo_.get(settings::kServerGroups), serverId, groupName);
  if (!text) co_return;
  co_await repo_.set(settings::kServerGroups, std::move(*text));
}

// ---- Server remembered per network ----

std::optional<std::string> RoutingSettings::getNetworkTransport(std::string_view networkKey) const {
  // The lookup gets the current time from the store's clock, the same one setNetworkTransport
  // uses, so both work on one time scale.
  return networkTransportLookup(repo_.get(settings::kNetTransport), networkKey, repo_.clock().nowMs());
}

QCoro::Task<void> RoutingSettings::setNetworkTransport(std::string networkKey, std::string serverId) {
  auto text = networkTransportUpdate(repo_.get(settings::kNetTransport), networkKey, serverId, repo_.clock().nowMs());
  if (!text) co_return;
  co_await repo_.set(settings::kNetTransport, std::move(*text));
}

// ---- Selected and resolved server, manual stop, provisioning ----

std::optional<std::string> RoutingSettings::getDefaultServerId() const {
  auto id = repo_.get(settings::kDefaultServer);
  // Translated on reading only; the stored value stays until the next setDefaultServerId.
  if (id && *id == kAutoLegacy) return std::string(kAutoForeign);
  return id;
}

QCoro::Task<void> RoutingSettings::setDefaultServerId(std::optional<std::string> id) {
  co_await repo_.set(settings::kDefaultServer, std::move(id));
}

std::optional<std::string> RoutingSettings::getLastAutoResolvedId() const {
  return repo_.get(settings::kAutoLastResolvedId);
}

QCoro::Task<void> RoutingSettings::setLastAutoResolvedId(std::optional<std::string> id) {
  // An empty id is treated as no id, so both forms are stored alike.
  if (id && id->empty()) id.reset();
  co_await repo_.set(settings::kAutoLastResolvedId, std::move(id));
}

bool RoutingSettings::getManualStop() const { return repo_.get(settings::kUserManuallyStopped); }

QCoro::Task<void> RoutingSettings::setManualStop(bool stopped) {
  co_await repo_.set(settings::kUserManuallyStopped, stopped);
}

bool RoutingSettings::getAmsterdamProvisioned() const { return repo_.get(settings::kAmsterdamDone); }

// One-way: this class offers no method to clear the flag.
QCoro::Task<void> RoutingSettings::setAmsterdamProvisioned() { co_await repo_.set(settings::kAmsterdamDone, true); }

// ---- Mock location ----

std::optional<MockLocation> RoutingSettings::getActiveMock() const {
  return MockLocation::decode(repo_.get(settings::kMockActive));
}

QCoro::Task<void> RoutingSettings::setActiveMock(std::optional<MockLocation> location) {
  if (!location) {
    co_await repo_.reset(settings::kMockActive);
    // Needed because the line below dereferences `location`, which is empty on this path.
    co_return;
  }
  co_await repo_.set(settings::kMockActive, MockLocation::encode(*location));
}

std::vector<MockLocation> RoutingSettings::getMockFavorites() const {
  std::vector<MockLocation> out;
  for (const auto& text : repo_.get(settings::kMockFavorites)) {
    // Text that does not decode is skipped, so the result can be shorter than the stored list, and
    // saving that result through setMockFavorites drops the skipped entries.
    if (auto loc = MockLocation::decode(text)) out.push_back(std::move(*loc));
  }
  return out;
}

QCoro::Task<void> RoutingSettings::setMockFavorites(std::vector<MockLocation> locations) {
  std::vector<std::string> texts;
  texts.reserve(locations.size());
  for (const auto& l : locations) texts.push_back(MockLocation::encode(l));
  co_await repo_.set(settings::kMockFavorites, std::move(texts));
}

}  // namespace ql
