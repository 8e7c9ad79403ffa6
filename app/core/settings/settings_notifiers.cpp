/*
 * Keeps observable copies of settings in step with their stores: a notifier loads its value
 * through a getter, and a change is written before it is published. Plain settings hand a getter
 * and a setter to ValueNotifier, while the others pass run() a lambda that starts a step
 * coroutine. A step awaits its write first, so a write that throws leaves the published value as
 * it was. It then publishes the new value itself, the write's result or a fresh read. The settings
 * objects are held by reference and must outlive the notifiers.
 */
#include "app/core/settings/settings_notifiers.h"

#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_settings.h"

#include <algorithm>

namespace ql {

// Matching is exact and case-sensitive: "Dark", an empty text or an unknown name gives system, not
// an error.
ThemeMode themeModeFromName(std::string_view name) {
  if (name == "light") return ThemeMode::light;
  if (name == "dark") return ThemeMode::dark;
  return ThemeMode::system;
}

// Inverse of themeModeFromName for the three modes. The views point at string literals, so they
// stay valid after the return.
std::string_view themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return "light";
    case ThemeMode::dark:
      return "dark";
    case ThemeMode::system:
      // Leaves the switch for the shared return below, which also answers a value outside the
      // enumeration.
      break;
  }
  return "system";
}

// ---- Plain settings ----

DefaultServerNotifier::DefaultServerNotifier(RoutingSettings& r)
    : ValueNotifier([&r] { return r.getDefaultServerId(); },
                    [&r](std::optional<std::string> id) { return r.setDefaultServerId(std::move(id)); }) {}

AdBlockModeNotifier::AdBlockModeNotifier(RoutingSettings& r)
    : ValueNotifier([&r] { return r.getAdBlockMode(); }, [&r](AdBlockMode m) { return r.setAdBlockMode(m); }) {}

// Converts at both edges: the store holds the mode's name as text, while observers get the enum.
AppThemeModeNotifier::AppThemeModeNotifier(AppSettings& a)
    : ValueNotifier([&a] { return themeModeFromName(a.getThemeMode()); },
                    [&a](ThemeMode m) { return a.setThemeMode(std::string(themeModeName(m))); }) {}

// ---- Route rules ----

RoutingRulesNotifier::RoutingRulesNotifier(RoutingSettings& r)
    : Notifier([&r] { return r.getRulesSkippingBad(); }), routing_(r) {}

// The lambda holds its own copy of the rule, so it stays valid however late run() calls it; the
// step then keeps another copy in its coroutine frame.
QCoro::Task<void> RoutingRulesNotifier::upsert(AppRouteRule rule) {
  return run([this, rule]() { return upsertStep(rule); });
}

QCoro::Task<void> RoutingRulesNotifier::remove(std::string packageName) {
  return run([this, packageName]() { return removeStep(packageName); });
}

// Publishes the rules that upsertRule hands back, so no second read is needed here.
QCoro::Task<void> RoutingRulesNotifier::upsertStep(AppRouteRule rule) {
  publish(co_await routing_.upsertRule(std::move(rule)));
}

QCoro::Task<void> RoutingRulesNotifier::removeStep(std::string packageName) {
  publish(co_await routing_.removeRule(std::move(packageName)));
}

// ---- Russian traffic ----

RuRouteTargetNotifier::RuRouteTargetNotifier(RoutingSettings& r, Reconcile reconcile)
    : Notifier([&r] { return r.getRuRouteTarget(); }), routing_(r), reconcile_(std::move(reconcile)) {}

QCoro::Task<void> RuRouteTargetNotifier::set(std::string target) {
  return run([this, target]() { return setStep(target); });
}

// The target is copied into the write because the publish needs it again. The callback, if one was
// given, runs last: by then the target is stored and published, and an exception from it undoes
// neither.
QCoro::Task<void> RuRouteTargetNotifier::setStep(std::string target) {
  co_await routing_.setRuRouteTarget(target);
  publish(target);
  if (reconcile_) co_await reconcile_();
}

RuDomainsNotifier::RuDomainsNotifier(RoutingSettings& r)
    : Notifier([&r] { return r.getEffectiveRuDomains(); }), routing_(r) {}

// addRuDomain is called inside the lambda, so the write starts when run() invokes it, not before.
QCoro::Task<void> RuDomainsNotifier::addDomain(std::string domain) {
  return run([this, domain]() { return publishAfter(routing_.addRuDomain(domain)); });
}

QCoro::Task<void> RuDomainsNotifier::removeDomain(std::string domain) {
  return run([this, domain]() { return publishAfter(routing_.removeRuDomain(domain)); });
}

// Observers do not get this list itself: publishAfter reads the effective list again once the
// write is done.
QCoro::Task<void> RuDomainsNotifier::setServerList(std::vector<std::string> domains) {
  return run([this, domains]() { return publishAfter(routing_.setRuDomainsServer(domains)); });
}

// The write is started by the caller in its turn and handed over running:
// coroutine parameters stay plain values (GCC 12 mishandles member-function
// pointers kept in a coroutine frame).
QCoro::Task<void> RuDomainsNotifier::publishAfter(QCoro::Task<void> write) {
  co_await std::move(write);
  publish(routing_.getEffectiveRuDomains());
}

ForceTunnelNotifier::ForceTunnelNotifier(RoutingSettings& r)
    : Notifier([&r] { return r.getForceTunnel(); }), routing_(r) {}

QCoro::Task<void> ForceTunnelNotifier::setServerList(std::vector<std::string> entries) {
  return run([this, entries]() { return step(entries); });
}

// The entries are moved into the write, so the published value comes from the same getter the
// constructor uses.
QCoro::Task<void> ForceTunnelNotifier::step(std::vector<std::string> entries) {
  co_await routing_.setForceTunnelServer(std::move(entries));
  publish(routing_.getForceTunnel());
}

// ---- Server-id sets and groups ----

ServerIdSetNotifier::ServerIdSetNotifier(Getter get, Change add, Change remove)
    : Notifier(std::move(get)), add_(std::move(add)), remove_(std::move(remove)) {}

// add_(id) is evaluated before step is entered, so step receives a write already made by the
// callback and only has to await it.
QCoro::Task<void> ServerIdSetNotifier::add(std::string id) {
  return run([this, id]() { return step(add_(id), id, true); });
}

QCoro::Task<void> ServerIdSetNotifier::remove(std::string id) {
  return run([this, id]() { return step(remove_(id), id, false); });
}

// Applies the change to the published list instead of asking the store again. With [a, b], adding
// b publishes [a, b], adding c publishes [a, b, c], and removing a publishes [b].
QCoro::Task<void> ServerIdSetNotifier::step(QCoro::Task<void> write, std::string id, bool adding) {
  co_await std::move(write);
  // Taken after the await, so a value published while the write was pending is built upon, not
  // overwritten from an older copy.
  std::vector<std::string> next = value();
  const bool present = std::find(next.begin(), next.end(), id) != next.end();
  if (adding && !present) next.push_back(std::move(id));
  // Drops every equal entry; an absent id leaves the list unchanged.
  if (!adding) std::erase(next, id);
  publish(std::move(next));
}

// The getter and both changes must address the same stored list, since step patches the published
// value without comparing it with the store.
ManagedServerIdsNotifier::ManagedServerIdsNotifier(RoutingSettings& r)
    : ServerIdSetNotifier([&r] { return r.getManagedServerIds(); },
                          [&r](std::string id) { return r.addManagedServerId(std::move(id)); },
                          [&r](std::string id) { return r.removeManagedServerId(std::move(id)); }) {}

RuServerIdsNotifier::RuServerIdsNotifier(RoutingSettings& r)
    : ServerIdSetNotifier([&r] { return r.getRuServerIds(); },
                          [&r](std::string id) { return r.addRuServerId(std::move(id)); },
                          [&r](std::string id) { return r.removeRuServerId(std::move(id)); }) {}

NonForeignServerIdsNotifier::NonForeignServerIdsNotifier(RoutingSettings& r)
    : ServerIdSetNotifier([&r] { return r.getNonForeignServerIds(); },
                          [&r](std::string id) { return r.addNonForeignServerId(std::move(id)); },
                          [&r](std::string id) { return r.removeNonForeignServerId(std::move(id)); }) {}

WhitelistServerIdsNotifier::WhitelistServerIdsNotifier(RoutingSettings& r)
    : ServerIdSetNotifier([&r] { return r.getWhitelistServerIds(); },
                          [&r](std::string id) { return r.addWhitelistServerId(std::move(id)); },
                          [&r](std::string id) { return r.removeWhitelistServerId(std::move(id)); }) {}

ProxyServerIdsNotifier::ProxyServerIdsNotifier(RoutingSettings& r)
    : ServerIdSetNotifier([&r] { return r.getProxyServerIds(); },
                          [&r](std::string id) { return r.addProxyServerId(std::move(id)); },
                          [&r](std::string id) { return r.removeProxyServerId(std::move(id)); }) {}

ServerGroupsNotifier::ServerGroupsNotifier(RoutingSettings& r)
    : Notifier([&r] { return r.getServerGroups(); }), routing_(r) {}

QCoro::Task<void> ServerGroupsNotifier::set(std::string serverId, std::string group) {
  return run([this, serverId, group]() { return step(serverId, group); });
}

// Both arguments are moved into the write, and the full set of groups is then read back for
// observers.
QCoro::Task<void> ServerGroupsNotifier::step(std::string serverId, std::string group) {
  co_await routing_.setServerGroup(std::move(serverId), std::move(group));
  publish(routing_.getServerGroups());
}

// ---- Auto-connect on launch ----

AutoConnectOnLaunchNotifier::AutoConnectOnLaunchNotifier(SettingsStore& repo)
    : Notifier([&repo] { return repo.getAutoConnectOnLaunch(); }), repo_(repo) {}

QCoro::Task<std::vector<std::string>> AutoConnectOnLaunchNotifier::enableExclusive() {
  return run([this]() { return enableStep(); });
}

// Turning on takes the exclusive path and discards the list it returns. The small coroutine only
// turns that task into a Task<void>; its lambda captures nothing and the task is a parameter, so
// the coroutine frame owns it after the temporary lambda is gone.
QCoro::Task<void> AutoConnectOnLaunchNotifier::set(bool on) {
  if (on)
    return
        [](QCoro::Task<std::vector<std::string>> t) -> QCoro::Task<void> { co_await std::move(t); }(enableExclusive());
  return run([this]() { return disableStep(); });
}

// Publishes before returning the store's list, so a caller that awaits the result finds the value
// already updated.
QCoro::Task<std::vector<std::string>> AutoConnectOnLaunchNotifier::enableStep() {
  std::vector<std::string> lost = co_await repo_.enableAutoConnectOnLaunchExclusive();
  publish(true);
  co_return lost;
}

QCoro::Task<void> AutoConnectOnLaunchNotifier::disableStep() {
  co_await repo_.setAutoConnectOnLaunch(false);
  publish(false);
}

}  // namespace ql
