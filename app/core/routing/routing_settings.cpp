/*
 * Stores and reads back the routing choices through one repository. Getters decode the stored
 * value on each call and supply a fallback where a key is absent; setters are coroutines that end
 * when the repository's write does. An edit reads the current value, passes it to a pure rule and
 * stores what comes back, and several edits skip the write when the rule returns nothing.
 * Effective lists are worked out on each call and not stored, so a change to a source list shows
 * in the next read.
 */
#include "app/core/routing/routing_settings.h"

#include "app/core/routing/force_tunnel_defaults.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/storage/prefs_keys.h"
#include "app/core/storage/routing_repository.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>

namespace ql {
namespace {

Q_LOGGING_CATEGORY(lcRouting, "ql.routing")

}  // namespace

// An absent key and a stored empty list look the same through this helper. Getters for which the
// difference matters, such as those with an older key to fall back on, ask the repository
// directly.
std::vector<std::string> RoutingSettings::listOrEmpty(std::string_view key) const {
  return repo_.getStringList(key).value_or(std::vector<std::string>{});
}

// ---- Russian domains ----

std::vector<std::string> RoutingSettings::getRuDomainsServer() const {
  // A stored list wins even when it is empty. The older key counts only while the newer one has
  // never been stored, so an empty list from the service does not bring the older domains back.
  if (auto l = repo_.getStringList(keys::kRuDomainsServer)) return *l;
  return listOrEmpty(keys::kRuDomains);
}

std::vector<std::string> RoutingSettings::getRuDomainsAdded() const { return listOrEmpty(keys::kRuDomainsAdded); }

std::vector<std::string> RoutingSettings::getRuDomainsRemoved() const { return listOrEmpty(keys::kRuDomainsRemoved); }

std::vector<std::string> RoutingSettings::getEffectiveRuDomains() const {
  // Removals win over both other lists. With service list {a.ru, b.ru}, additions {c.ru, A.ru} and
  // removals {b.ru} the result is {a.ru, c.ru}: A.ru folds to a repeat of a.ru.
  return effectiveRuDomains(getRuDomainsServer(), getRuDomainsAdded(), getRuDomainsRemoved());
}

QCoro::Task<void> RoutingSettings::setRuDomainsServer(std::vector<std::string> domains) {
  co_await repo_.setStringList(keys::kRuDomainsServer, normaliseServerDomains(domains));
}

// An edit moves an entry between two lists, so both are stored together. The keys are parameters
// because domains and packages share this step.
QCoro::Task<void> RoutingSettings::writeEdit(std::string_view addedKey, std::string_view removedKey,
                                             std::vector<std::string> added, std::vector<std::string> removed) {
  // Both in-memory changes happen before the first wait, so two edits made
  // in quick succession always build on each other.
  auto first = repo_.setStringList(addedKey, std::move(added));
  auto second = repo_.setStringList(removedKey, std::move(removed));
  // A QCoro task starts when it is called, not when it is awaited, so these waits only collect
  // writes already under way. Awaiting the first write before starting the second would let
  // another edit read the new additions beside the old removals.
  co_await first;
  co_await second;
}

// The domain also has to leave the removals, or it would stay out of the effective list. With
// removals {a.ru}, adding " A.ru " stores additions {a.ru} and empty removals.
QCoro::Task<void> RoutingSettings::addRuDomain(std::string domain) {
  auto edit = editRuDomains(getRuDomainsAdded(), getRuDomainsRemoved(), domain, true);
  // A domain that is blank after normalising ends here, with both lists untouched.
  if (!edit) co_return;
  co_await writeEdit(keys::kRuDomainsAdded, keys::kRuDomainsRemoved, std::move(edit->added), std::move(edit->removed));
}

// The domain is recorded as removed, not just taken off the additions, because it may come from
// the service list, which this edit leaves alone. The record keeps it out even after
// setRuDomainsServer stores that list again.
QCoro::Task<void> RoutingSettings::removeRuDomain(std::string domain) {
  auto edit = editRuDomains(getRuDomainsAdded(), getRuDomainsRemoved(), domain, false);
  if (!edit) co_return;
  co_await writeEdit(keys::kRuDomainsAdded, keys::kRuDomainsRemoved, std::move(edit->added), std::move(edit->removed));
}

bool RoutingSettings::getRuWideDomains() const { return repo_.getBool(keys::kRuWideDomains).value_or(false); }

QCoro::Task<void> RoutingSettings::setRuWideDomains(bool on) { co_await repo_.setBool(keys::kRuWideDomains, on); }

// ---- Russian applications ----

std::vector<std::string> RoutingSettings::getRuAppsAuto() const {
  // The same precedence as for the service domains: a stored automatic list counts even when
  // empty, and the older package list is read only when there is none.
  if (auto l = repo_.getStringList(keys::kRuAppsAuto)) return *l;
  return listOrEmpty(keys::kRuBypassPackages);
}

QCoro::Task<void> RoutingSettings::setRuAppsAuto(std::vector<std::string> packages) {
  // Stored as given, without the folding that domains get, since package names compare exactly.
  co_await repo_.setStringList(keys::kRuAppsAuto, std::move(packages));
}

std::vector<std::string> RoutingSettings::getRuAppsAdded() const { return listOrEmpty(keys::kRuAppsAdded); }

std::vector<std::string> RoutingSettings::getRuAppsRemoved() const { return listOrEmpty(keys::kRuAppsRemoved); }

std::vector<std::string> RoutingSettings::getEffectiveRuApps() const {
  return effectiveRuApps(getRuAppsAuto(), getRuAppsAdded(), getRuAppsRemoved());
}

// Works as addRuDomain does, but by exact name: "com.App" and "com.app" are two entries, and
// adding one does not cancel the removal of the other.
QCoro::Task<void> RoutingSettings::addRuApp(std::string package) {
  auto edit = editRuApps(getRuAppsAdded(), getRuAppsRemoved(), package, true);
  if (!edit) co_return;
  co_await writeEdit(keys::kRuAppsAdded, keys::kRuAppsRemoved, std::move(edit->added), std::move(edit->removed));
}

QCoro::Task<void> RoutingSettings::removeRuApp(std::string package) {
  auto edit = editRuApps(getRuAppsAdded(), getRuAppsRemoved(), package, false);
  if (!edit) co_return;
  co_await writeEdit(keys::kRuAppsAdded, keys::kRuAppsRemoved, std::move(edit->added), std::move(edit->removed));
}

// ---- Route rules ----

std::vector<AppRouteRule> RoutingSettings::getRules() const {
  return decodeRouteRules(repo_.getString(keys::kRoutingRules).value_or(std::string{}));
}

// Reads the same text as getRules, but collects a note for what the decoder skipped. The notes are
// logged as warnings and, when `notes` is not null, appended after whatever it already holds.
std::vector<AppRouteRule> RoutingSettings::getRulesSkippingBad(std::vector<std::string>* notes) const {
  std::vector<std::string> skipped;
  auto rules = decodeRouteRulesSkippingBad(repo_.getString(keys::kRoutingRules).value_or(std::string{}), skipped);
  for (const auto& s : skipped) qCWarning(lcRouting).noquote() << QString::fromStdString(s);
  if (notes) notes->insert(notes->end(), skipped.begin(), skipped.end());
  return rules;
}

QCoro::Task<void> RoutingSettings::saveRules(std::vector<AppRouteRule> rules) {
  co_await repo_.setString(keys::kRoutingRules, encodeRouteRules(rules));
}

QCoro::Task<std::vector<AppRouteRule>> RoutingSettings::upsertRule(AppRouteRule rule) {
  auto rules = getRules();
  // Erasing before appending leaves one rule for the package and puts it last: upserting b into
  // {a, b, c} gives {a, c, b}. The predicate reads `rule`, so the move has to come after it.
  std::erase_if(rules, [&](const AppRouteRule& r) { return r.packageName == rule.packageName; });
  rules.push_back(std::move(rule));
  co_await repo_.setString(keys::kRoutingRules, encodeRouteRules(rules));
  co_return rules;
}

// A package without a rule leaves the list as it was; the list is still written and returned.
QCoro::Task<std::vector<AppRouteRule>> RoutingSettings::removeRule(std::string packageName) {
  auto rules = getRules();
  std::erase_if(rules, [&](const AppRouteRule& r) { return r.packageName == packageName; });
  co_await repo_.setString(keys::kRoutingRules, encodeRouteRules(rules));
  co_return rules;
}

std::vector<std::string> RoutingSettings::getRuRuleApplied() const { return listOrEmpty(keys::kRuRuleApplied); }

// The applied list is both input and output: it tells the next pass which rules an earlier pass
// made. It must therefore be stored together with the rules it describes.
QCoro::Task<std::vector<AppRouteRule>> RoutingSettings::reconcileRuAppRules(
    std::string target, std::unordered_set<std::string> serverIds, std::map<std::string, std::int64_t> uidFor) {
  auto result = reconcileRuRules(getEffectiveRuApps(), getRuRuleApplied(), getRules(), target, serverIds, uidFor);
  // Both writes start before either is awaited, for the same reason as in writeEdit: a pass that
  // runs in between must not pair the new rules with the old applied list.
  auto rulesWritten = repo_.setString(keys::kRoutingRules, encodeRouteRules(result.rules));
  auto appliedWritten = repo_.setStringList(keys::kRuRuleApplied, std::move(result.applied));
  co_await rulesWritten;
  co_await appliedWritten;
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // list would be copied.
  co_return std::move(result.rules);
}

// ---- Russian traffic target ----

std::string RoutingSettings::getRuRouteTarget() const {
  // A stored target is returned unchecked. The older mode and bypass flag matter only until
  // setRuRouteTarget has stored one.
  if (auto t = repo_.getString(keys::kRuRouteTarget)) return *t;
  return ruRouteTargetFromLegacy(repo_.getString(keys::kRussiaRouteMode), repo_.getBool(keys::kBypassRussia));
}

QCoro::Task<void> RoutingSettings::setRuRouteTarget(std::string target) {
  co_await repo_.setString(keys::kRuRouteTarget, std::move(target));
}

// ---- Ad blocking and kill switch ----

AdBlockMode RoutingSettings::getAdBlockMode() const {
  // An absent mode is passed on as an empty name, so the default is whatever adBlockModeFromName
  // gives for that.
  return adBlockModeFromName(repo_.getString(keys::kAdBlock).value_or(std::string{}));
}

QCoro::Task<void> RoutingSettings::setAdBlockMode(AdBlockMode mode) {
  // Stored by name, so the saved choice does not depend on the order of the enum's values.
  // Changing a name would affect what is already stored.
  co_await repo_.setString(keys::kAdBlock, std::string(adBlockModeName(mode)));
}

bool RoutingSettings::getKillSwitch() const { return repo_.getBool(keys::kKillSwitch).value_or(false); }

QCoro::Task<void> RoutingSettings::setKillSwitch(bool on) { co_await repo_.setBool(keys::kKillSwitch, on); }

// ---- Destinations always tunnelled ----

std::vector<std::string> RoutingSettings::getForceTunnel() const {
  auto stored = repo_.getStringList(keys::kForceTunnelServer);
  // Unlike the Russian lists, an empty stored list counts as none. If setForceTunnelServer gets
  // only blank entries, it stores an empty list and the defaults apply again.
  if (stored && !stored->empty()) return *stored;
  return forceTunnelDefaults();
}

QCoro::Task<void> RoutingSettings::setForceTunnelServer(std::vector<std::string> entries) {
  co_await repo_.setStringList(keys::kForceTunnelServer, normaliseForceTunnel(entries));
}

// ---- Server-id sets ----

std::vector<std::string> RoutingSettings::idSet(std::string_view key) const { return uniqueInOrder(listOrEmpty(key)); }

// Because the set is read through idSet, repeats in the stored list disappear with this write. A
// new id goes last and a known one keeps its place; the list is written in both cases.
QCoro::Task<void> RoutingSettings::addToIdSet(std::string_view key, std::string id) {
  auto ids = idSet(key);
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  co_await repo_.setStringList(key, std::move(ids));
}

QCoro::Task<void> RoutingSettings::removeFromIdSet(std::string_view key, std::string id) {
  auto ids = idSet(key);
  // An id that is not in the set erases nothing, and the list is still written.
  std::erase(ids, id);
  co_await repo_.setStringList(key, std::move(ids));
}

std::vector<std::string> RoutingSettings::getManagedServerIds() const { return idSet(keys::kServersManaged); }
// Not a coroutine itself: it passes on the task of addToIdSet, so awaiting the result waits for
// the write. The id is moved into that task's own parameter. The other add and remove pairs below
// work the same way.
QCoro::Task<void> RoutingSettings::addManagedServerId(std::string id) {
  return addToIdSet(keys::kServersManaged, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeManagedServerId(std::string id) {
  return removeFromIdSet(keys::kServersManaged, std::move(id));
}

std::vector<std::string> RoutingSettings::getNonForeignServerIds() const { return idSet(keys::kServersNonForeign); }
QCoro::Task<void> RoutingSettings::addNonForeignServerId(std::string id) {
  return addToIdSet(keys::kServersNonForeign, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeNonForeignServerId(std::string id) {
  return removeFromIdSet(keys::kServersNonForeign, std::move(id));
}

std::vector<std::string> RoutingSettings::getRuServerIds() const { return idSet(keys::kServersRu); }
QCoro::Task<void> RoutingSettings::addRuServerId(std::string id) { return addToIdSet(keys::kServersRu, std::move(id)); }
QCoro::Task<void> RoutingSettings::removeRuServerId(std::string id) {
  return removeFromIdSet(keys::kServersRu, std::move(id));
}

std::vector<std::string> RoutingSettings::getProxyServerIds() const { return idSet(keys::kProxyServers); }
QCoro::Task<void> RoutingSettings::addProxyServerId(std::string id) {
  return addToIdSet(keys::kProxyServers, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeProxyServerId(std::string id) {
  return removeFromIdSet(keys::kProxyServers, std::move(id));
}

std::vector<std::string> RoutingSettings::getWhitelistServerIds() const { return idSet(keys::kWhitelistServers); }
QCoro::Task<void> RoutingSettings::addWhitelistServerId(std::string id) {
  return addToIdSet(keys::kWhitelistServers, std::move(id));
}
QCoro::Task<void> RoutingSettings::removeWhitelistServerId(std::string id) {
  return removeFromIdSet(keys::kWhitelistServers, std::move(id));
}

// ---- Server groups ----

std::map<std::string, std::string> RoutingSettings::getServerGroups() const {
  std::map<std::string, std::string> out;
  for (auto& [id, name] : decodeServerGroups(repo_.getString(keys::kServerGroups))) {
    // If an id occurs twice, the last name wins. The map sorts by id, so the stored order is lost
    // here.
    out[id] = std::move(name);
  }
  return out;
}

QCoro::Task<void> RoutingSettings::setServerGroup(std::string serverId, std::string groupName) {
  // Setting " Home " stores "Home"; setting "Home" again yields no text, so nothing is written. A
  // blank name takes the server out of its group.
  auto text = serverGroupsUpdate(repo_.getString(keys::kServerGroups), serverId, groupName);
  if (!text) co_return;
  co_await repo_.setString(keys::kServerGroups, std::move(*text));
}

// ---- Server remembered per network ----

std::optional<std::string> RoutingSettings::getNetworkTransport(std::string_view networkKey) const {
  // An entry exactly 2,592,000,000 ms old is still returned, and one a millisecond older is not.
  // The lookup does not write, so an expired entry stays stored until an update drops it.
  return networkTransportLookup(repo_.getString(keys::kNetTransport), networkKey, repo_.clock().nowMs());
}

QCoro::Task<void> RoutingSettings::setNetworkTransport(std::string networkKey, std::string serverId) {
  // Old entries leave the store here: the new text omits those past 60 days, whichever network is
  // being remembered. Both this and the lookup take the time from the repository's clock, so the
  // ages agree.
  auto text = networkTransportUpdate(repo_.getString(keys::kNetTransport), networkKey, serverId, repo_.clock().nowMs());
  if (!text) co_return;
  co_await repo_.setString(keys::kNetTransport, std::move(*text));
}

// ---- Selected and resolved server, manual stop, provisioning ----

std::optional<std::string> RoutingSettings::getDefaultServerId() const {
  auto id = repo_.getString(keys::kDefaultServer);
  // The older automatic choice is translated on reading and not written back. Code that reads the
  // key directly can still meet the older value, so compare against what this getter returns.
  if (id && *id == kAutoLegacy) return std::string(kAutoForeign);
  return id;
}

QCoro::Task<void> RoutingSettings::setDefaultServerId(std::optional<std::string> id) {
  co_await repo_.setOptionalString(keys::kDefaultServer, std::move(id));
}

std::optional<std::string> RoutingSettings::getLastAutoResolvedId() const {
  return repo_.getString(keys::kAutoLastResolvedId);
}

QCoro::Task<void> RoutingSettings::setLastAutoResolvedId(std::optional<std::string> id) {
  // An empty id is passed on as no id. setDefaultServerId makes no such change and hands over what
  // it is given.
  if (id && id->empty()) id.reset();
  co_await repo_.setOptionalString(keys::kAutoLastResolvedId, std::move(id));
}

bool RoutingSettings::getManualStop() const { return repo_.getBool(keys::kUserManuallyStopped).value_or(false); }

QCoro::Task<void> RoutingSettings::setManualStop(bool stopped) {
  co_await repo_.setBool(keys::kUserManuallyStopped, stopped);
}

bool RoutingSettings::getAmsterdamProvisioned() const { return repo_.getBool(keys::kAmsterdamDone).value_or(false); }

// Takes no value and writes true, so calling it again changes nothing.
QCoro::Task<void> RoutingSettings::setAmsterdamProvisioned() { co_await repo_.setBool(keys::kAmsterdamDone, true); }

// ---- Mock location ----

std::optional<MockLocation> RoutingSettings::getActiveMock() const {
  return MockLocation::decode(repo_.getString(keys::kMockActive));
}

QCoro::Task<void> RoutingSettings::setActiveMock(std::optional<MockLocation> location) {
  if (!location) {
    // Clearing removes the key instead of storing a marker text, so getActiveMock then finds
    // nothing to decode.
    co_await repo_.remove(keys::kMockActive);
    co_return;
  }
  co_await repo_.setString(keys::kMockActive, MockLocation::encode(*location));
}

std::vector<MockLocation> RoutingSettings::getMockFavorites() const {
  std::vector<MockLocation> out;
  for (const auto& text : listOrEmpty(keys::kMockFavorites)) {
    // Entries that do not decode are left out, so positions here may differ from those in the
    // stored list, and saving this result back drops such entries for good.
    if (auto loc = MockLocation::decode(text)) out.push_back(std::move(*loc));
  }
  return out;
}

// Replaces the whole list in the given order. To add one favourite, pass the existing ones as
// well.
QCoro::Task<void> RoutingSettings::setMockFavorites(std::vector<MockLocation> locations) {
  std::vector<std::string> texts;
  texts.reserve(locations.size());
  for (const auto& l : locations) texts.push_back(MockLocation::encode(l));
  co_await repo_.setStringList(keys::kMockFavorites, std::move(texts));
}

}  // namespace ql
