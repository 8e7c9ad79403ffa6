#include "app/core/vpn_control/vpn_controller.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/models/server_parsers.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/state/timer_source.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/util/random_source.h"
#include "app/core/vpn/own_server_settings.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn/server_ping.h"
#include "app/core/vpn/settings_choice_inputs.h"
#include "app/core/vpn_control/controller_upkeep.h"
#include "app/core/vpn_control/first_within.h"
#include "app/core/vpn_control/split_merge.h"
#include "app/core/vpn_control/start_payload.h"
#include "app/core/vpn_control/vpn_errors.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <utility>

namespace ql {
namespace {

// The name given to the WireGuard configuration the account service hands
// this device.
constexpr const char* kDeviceConfigName = "Amsterdam Server";

QStringList toQStringList(const std::vector<std::string>& items) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& s : items) out.append(QString::fromStdString(s));
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The node number N of "managed-N"; none for any other id.
std::optional<qint64> managedNodeNumber(const std::string& id) {
  if (!id.starts_with(kManagedIdPrefix)) return std::nullopt;
  const std::string digits = id.substr(kManagedIdPrefix.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return std::nullopt;
  }
  bool ok = false;
  const qint64 n = QString::fromStdString(digits).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

VpnController::VpnController(VpnServices& vpn, VpnControllerOptions options)
    : vpn_(vpn),
      options_(std::move(options)),
      timers_(options_.timers ? *options_.timers : QtTimerSource::instance()),
      ownMeasurer_(options_.measurer ? nullptr : std::make_unique<TcpPingMeasurer>()),
      ownRandom_(options_.random ? nullptr : std::make_unique<SeededRandom>(SeededRandom::fromEntropy())),
      ping_(std::make_unique<ServerPing>(options_.measurer ? *options_.measurer : *ownMeasurer_,
                                         options_.random ? *options_.random : *ownRandom_)),
      ownInputs_(options_.choiceInputs ? nullptr
                                       : std::make_unique<SettingsChoiceInputs>(
                                             vpn.settings().settingsStore(), vpn.settings().serverRepository(),
                                             vpn.core().billingApiService(),
                                             [&vpn]() -> QCoro::Task<std::optional<std::string>> {
                                               const std::optional<QString> key =
                                                   co_await vpn.core().vpnPlatformChannel().getNetworkKey();
                                               if (!key) co_return std::nullopt;
                                               co_return key->toStdString();
                                             })),
      choice_(options_.choiceInputs ? *options_.choiceInputs : *ownInputs_, *ping_),
      upkeep_(new ControllerUpkeep(vpn.settings(), *this, options_.reach)) {}

VpnController::~VpnController() = default;

const TunnelUpkeep& VpnController::upkeep() const { return upkeep_->upkeep(); }
void VpnController::notifyManualServerPick() { upkeep_->upkeep().notifyManualServerPick(); }
void VpnController::resetAutoAttempt() { upkeep_->upkeep().resetAutoAttempt(); }
QCoro::Task<bool> VpnController::repairConnection() { return upkeep_->upkeep().repairConnection(); }
QCoro::Task<void> VpnController::repairIfActive() { return upkeep_->upkeep().repairIfActive(); }
QCoro::Task<std::optional<std::string>> VpnController::rotateToNextForeignServer() {
  return upkeep_->upkeep().rotateToNextForeignServer();
}
QCoro::Task<bool> VpnController::maybeSwitchToWhitelist() { return upkeep_->upkeep().maybeSwitchToWhitelist(); }
QCoro::Task<bool> VpnController::maybeReturnFromWhitelist() { return upkeep_->upkeep().maybeReturnFromWhitelist(); }

std::optional<VpnState> VpnController::currentState() {
  const auto& status = vpn_.vpnStatus().get();
  return status.value;
}

void VpnController::setLastAuto(std::optional<std::string> id) {
  choice_.memory().lastAutoId = id;
  core().runDetached(settings().routingSettings().setLastAutoResolvedId(std::move(id)),
                     "storing the last automatic server");
}

std::optional<std::string> VpnController::activeOutboundId() const {
  const std::optional<std::string> choice = settings().routingSettings().getDefaultServerId();
  if (!choice || *choice == kRuTargetDirect) return std::nullopt;
  if (!isAutoOrGroupServerId(choice)) return choice;
  if (choice_.memory().lastAutoId) return choice_.memory().lastAutoId;
  return settings().routingSettings().getLastAutoResolvedId();
}

std::optional<std::string> VpnController::firstInScope(const std::vector<Server>& servers, AutoScope scope,
                                                       const std::set<std::string>& avoid,
                                                       const std::optional<std::string>& group) const {
  return choice_.firstInScope(servers, scope, avoid, group);
}

QCoro::Task<std::optional<std::string>> VpnController::resolveWithin(std::vector<Server> servers, AutoScope scope,
                                                                     std::set<std::string> avoid,
                                                                     std::optional<std::string> group) {
  std::optional<std::optional<std::string>> resolved =
      co_await firstWithin(choice_.resolveAuto(servers, scope, avoid, group), options_.resolveLimitMs, timers_);
  // Too slow, or nothing usable: the first eligible server in list order.
  if (!resolved || !*resolved) co_return firstInScope(servers, scope, avoid, group);
  co_return **resolved;
}

QCoro::Task<std::optional<std::string>> VpnController::ruTargetServer(std::string target, std::vector<Server> servers) {
  const std::optional<std::string> t = target;
  if (isGroupServerId(t)) co_return co_await choice_.resolveAuto(servers, AutoScope::foreign, {}, groupOfServerId(t));
  if (isAutoServerId(t)) co_return co_await choice_.resolveAuto(servers, autoScopeOfChoice(t));
  co_return t;
}

QCoro::Task<void> VpnController::reprovisionWithin(std::string serverId) {
  try {
    // A timeout counts as "not refreshed"; the connect goes on either way.
    co_await firstWithin(reprovisionNode(serverId), options_.reprovisionLimitMs, timers_);
  } catch (...) {
    // Not refreshed (see above); the connect goes on.
  }
}

// A connect runs in phases: claim the tunnel, read the settings, resolve the
// choice and the Russian target, build the start request, send it. After
// every wait a connect that a newer tunnel request superseded ends there,
// without effect and without failing; each phase that waits reports that as
// none, and connect checks again between phases. The connect itself
// supersedes older requests only when its start is ready to go: one that is
// refused or finds no server must not cancel an earlier one still choosing.
QCoro::Task<void> VpnController::connect(ConnectOptions options) {
  const LifeToken token = life_.token();
  const std::uint64_t ticket = ++requests_;
  const std::optional<std::string> active = co_await claimTunnel(ticket, options);
  if (!active || stale(token, this, ticket)) co_return;
  std::optional<ConnectInputs> inputs = co_await readInputs(ticket);
  if (!inputs || stale(token, this, ticket)) co_return;
  const std::optional<Resolved> resolved = co_await resolveChoice(ticket, options, *inputs);
  if (!resolved || stale(token, this, ticket)) co_return;
  const std::optional<RuRoute> ru = co_await resolveRuTarget(ticket, inputs->servers);
  if (!ru || stale(token, this, ticket)) co_return;
  StartPlan plan = buildStartRequest(options, std::move(*inputs), *resolved, *ru, *active);
  co_await sendStartRequest(ticket, std::move(plan));
}

QCoro::Task<std::optional<std::string>> VpnController::claimTunnel(std::uint64_t ticket,
                                                                   const ConnectOptions& options) {
  const LifeToken token = life_.token();
  SettingsStore& repo = settings().settingsStore();
  VpnFace& host = core().vpnPlatformChannel();

  // Another slot's running tunnel is not taken over behind its back: the host
  // logs the attempt; a user's request fails, any other ends quietly.
  const std::string active = AccountSlots(repo).getOrCreateClientId();
  const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
  const std::optional<VpnState> state = currentState();
  const bool tunnelUp = isUp(state);
  if (tunnelUp && owner && *owner != active) {
    const std::string line = "блок connect: tunnelUp=true(st=VpnState." + std::string(vpnStateName(*state)) +
                             ") owner=" + *owner + " active=" + active +
                             " userInitiated=" + (options.userInitiated ? "true" : "false");
    core().runDetached(host.appLog(QStringLiteral("VpnGuard"), QString::fromStdString(line)), "VpnGuard log line");
    if (!options.userInitiated) co_return std::nullopt;
    throw VpnOwnedByOtherAccount(*owner);
  }

  // The permission question is the first call that needs the helper service.
  const bool prepared = co_await host.prepare();
  if (stale(token, this, ticket)) co_return std::nullopt;
  if (!prepared) throw VpnPermissionDenied();

  // From here the active slot owns the tunnel and the user no longer counts
  // as having stopped it.
  claimed_ = std::max(claimed_, ticket);
  co_await AccountSlots(repo).setVpnOwnerSlot(active);
  if (stale(token, this, ticket)) co_return std::nullopt;
  reconnectSuppressed_ = false;
  userDisconnected_ = false;
  co_await settings().routingSettings().setManualStop(false);
  if (stale(token, this, ticket)) co_return std::nullopt;
  co_return active;
}

QCoro::Task<std::optional<VpnController::ConnectInputs>> VpnController::readInputs(std::uint64_t ticket) {
  const LifeToken token = life_.token();
  ServerRepository& serverStore = settings().serverRepository();
  co_await serverStore.load();
  if (stale(token, this, ticket)) co_return std::nullopt;
  ConnectInputs in;
  in.adBlock = settings().adBlockMode().value();
  in.split = settings().settingsStore().getSplitTunnel();
  // One undecodable rule must not stop every connect: it is left out and
  // reported.
  std::vector<std::string> ruleNotes;
  in.rules = settings().routingSettings().getRulesSkippingBad(&ruleNotes);
  for (const auto& note : ruleNotes) core().errorLog().record("reading the per-application rules", note);
  in.servers = serverStore.getAll();
  in.choice = settings().defaultServerId().value();
  co_return in;
}

QCoro::Task<std::optional<VpnController::Resolved>> VpnController::resolveChoice(std::uint64_t ticket,
                                                                                 const ConnectOptions& options,
                                                                                 const ConnectInputs& in) {
  const LifeToken token = life_.token();
  const std::optional<std::string>& choice = in.choice;
  Resolved r;
  const bool restricted = options.restrictGroup && !options.restrictGroup->empty();
  if (choice == kRuTargetDirect) {
    // No server carries the traffic.
  } else if ((restricted && isAutoOrGroupServerId(choice)) || isGroupServerId(choice)) {
    r.group = restricted ? options.restrictGroup : groupOfServerId(choice);
    r.scope = AutoScope::foreign;
    r.chosenId = co_await resolveWithin(in.servers, AutoScope::foreign, options.avoid, r.group);
    if (stale(token, this, ticket)) co_return std::nullopt;
    setLastAuto(r.chosenId);
  } else if (isAutoServerId(choice)) {
    r.scope = autoScopeOfChoice(choice);
    r.chosenId = co_await resolveWithin(in.servers, *r.scope, options.avoid, std::nullopt);
    if (stale(token, this, ticket)) co_return std::nullopt;
    setLastAuto(r.chosenId);
  } else {
    r.chosenId = choice;
  }

  // An automatic or group choice that found no server cannot connect.
  if (r.scope && !r.chosenId) throw VpnNoServersInScope();

  // A connect asked for a fresh configuration refreshes the chosen server
  // first (within its limit; the connect goes on either way).
  if (options.freshConfig && r.chosenId) {
    co_await reprovisionWithin(*r.chosenId);
    if (stale(token, this, ticket)) co_return std::nullopt;
  }
  co_return r;
}

QCoro::Task<std::optional<VpnController::RuRoute>> VpnController::resolveRuTarget(std::uint64_t ticket,
                                                                                  const std::vector<Server>& servers) {
  const LifeToken token = life_.token();
  const std::string ruTarget = settings().ruRouteTarget().value();
  RuRoute ru;
  ru.direct = ruTarget == kRuTargetDirect;
  if (!ru.direct) {
    ru.serverId = co_await ruTargetServer(ruTarget, servers);
    if (stale(token, this, ticket)) co_return std::nullopt;
  }
  co_return ru;
}

VpnController::StartPlan VpnController::buildStartRequest(const ConnectOptions& options, ConnectInputs in,
                                                          const Resolved& r, const RuRoute& ru,
                                                          const std::string& active) {
  std::vector<Server> servers = std::move(in.servers);
  // Re-provisioning may have replaced a server.
  if (options.freshConfig) servers = settings().serverRepository().getAll();

  // In the own-server route mode the foreign pool leaves the user's own
  // servers out.
  PrefsStore& prefs = settings().sharedPreferences();
  const std::optional<std::string> choiceNow = settings().defaultServerId().value();
  const std::optional<std::string> homeRoute = homeRouteServerId(prefs);
  const std::vector<std::string> ownIds = myServerIds(prefs);
  const std::vector<Server> L = serversForMyServerMode(homeRoute, choiceNow, ownIds, servers);

  // The engine's automatic pool: the own internet exits when the chosen
  // server is one of at least two, else the automatic choice's pool.
  std::vector<std::string> exits;
  for (const std::string& id : internetRouteServerIds(prefs)) {
    if (std::any_of(L.begin(), L.end(), [&](const Server& s) { return s.id() == id; })) exits.push_back(id);
  }
  std::vector<std::string> pool;
  if (exits.size() >= 2 && r.chosenId && contains(exits, *r.chosenId)) {
    pool = exits;
  } else if (r.scope && r.chosenId) {
    pool = choice_.autoPoolIds(L, r.group, r.chosenId, *r.scope);
  }

  // The alternatives the engine opens probe inbounds for, in port order.
  std::vector<std::string> altIds;
  if (r.scope) altIds = choice_.computeAltProbeIds(L, r.chosenId, r.group, *r.scope);

  StartPayloadInputs payloadIn;
  payloadIn.ruDirect = ru.direct;
  payloadIn.ruTargetServerId = ru.serverId;
  payloadIn.servers = L;
  payloadIn.chosenId = r.chosenId;
  payloadIn.isDirect = in.choice == kRuTargetDirect;
  payloadIn.autoPoolIds = std::move(pool);
  payloadIn.altProbeIds = altIds;
  payloadIn.adBlockMode = in.adBlock;
  payloadIn.ruDomains = settings().ruDomains().value();
  payloadIn.ruWideDomains = settings().ruWideDomains().value();
  payloadIn.forceTunnelEntries = settings().forceTunnel().value();
  payloadIn.homeRouteServerId = homeRoute;
  payloadIn.ownServerIds = ownIds;
  payloadIn.homeLanSubnets = homeLanSubnets(prefs);
  payloadIn.endpoints = options_.endpoints;
  const StartPayload payload = buildStartPayload(payloadIn);

  // The per-application rules join the split-tunnel list.
  const SplitRequest splitRequest = mergeRoutingIntoSplit(in.split, in.rules, !payload.homeLanSubnet.empty());

  StartPlan plan;
  plan.request.config = payload.config;
  plan.request.splitMode = splitRequest.mode;
  plan.request.splitPackages = splitRequest.packages;
  plan.request.dnsServers = payload.dnsServers;
  plan.request.engine = payload.engine;
  plan.request.ownerSlot = active;
  plan.request.homeLanProbe = payload.homeLanProbe;
  plan.altIds = std::move(altIds);
  plan.homeLanSubnet = payload.homeLanSubnet;
  return plan;
}

QCoro::Task<void> VpnController::sendStartRequest(std::uint64_t ticket, StartPlan plan) {
  const LifeToken token = life_.token();
  // Tells the self-hosted server side which home LAN the tunnel routes.
  co_await settings::kSelfServerActiveLan.write(settings().sharedPreferences(), plan.homeLanSubnet);
  if (stale(token, this, ticket)) co_return;
  // Nothing can stop this connect now: older requests end here.
  commit(ticket);
  // The request waits in a member for its turn: a closure owning it would
  // be copied bitwise around the coroutine by GCC 12 and freed twice.
  pendingStarts_[ticket] = PendingStart{std::move(plan.request), std::move(plan.altIds)};
  auto send = [this, ticket]() { return sendStart(ticket); };
  co_await hostCalls_.run(send);
}

QCoro::Task<bool> VpnController::sendStart(std::uint64_t ticket) {
  auto node = pendingStarts_.extract(ticket);
  // A newer request came while this one waited for its turn.
  if (node.empty() || superseded(ticket)) co_return false;
  PendingStart start = std::move(node.mapped());
  sentStart_ = std::max(sentStart_, ticket);
  altProbeIds_ = std::move(start.altIds);
  co_await core().vpnPlatformChannel().startVpn(std::move(start.request));
  co_return true;
}

QCoro::Task<void> VpnController::stopTunnel() {
  auto stop = [this]() { return core().vpnPlatformChannel().stopVpn(); };
  co_await hostCalls_.run(stop);
}

QCoro::Task<void> VpnController::disconnect() {
  const LifeToken token = life_.token();
  const std::uint64_t ticket = ++requests_;
  commit(ticket);
  reconnectSuppressed_ = true;
  userDisconnected_ = true;
  co_await settings().routingSettings().setManualStop(true);
  if (token.gone()) co_return;
  // A connect started meanwhile that already recorded its owner keeps it.
  if (claimed_ < ticket) co_await AccountSlots(settings().settingsStore()).setVpnOwnerSlot(std::nullopt);
  if (token.gone()) co_return;
  // The stop is sent even when a later connect started meanwhile: that
  // connect may still fail, and the user asked for the tunnel to go.
  auto send = [this, ticket]() { return sendStop(ticket); };
  co_await hostCalls_.run(send);
}

QCoro::Task<void> VpnController::sendStop(std::uint64_t ticket) {
  // A newer start already replaced the tunnel this disconnect meant to stop.
  if (sentStart_ > ticket) co_return;
  co_await core().vpnPlatformChannel().stopVpn();
}

QCoro::Task<void> VpnController::setBootVpnEnabled(bool enabled) {
  const LifeToken token = life_.token();
  VpnFace& host = core().vpnPlatformChannel();
  if (enabled) {
    const VpnState state = co_await host.getStatus();
    if (token.gone()) co_return;
    SettingsStore& repo = settings().settingsStore();
    const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
    const std::string active = AccountSlots(repo).getOrCreateClientId();
    const bool up = isUp(state);
    if (up && owner && *owner != active) throw VpnOwnedByOtherAccount(*owner);
    if (!up || !owner) co_await connect();
    if (token.gone()) co_return;
  }
  co_await host.setBootVpn(enabled);
  if (token.gone()) co_return;
  vpn_.bootVpn().invalidate();
}

QCoro::Task<void> VpnController::reapplyIfActive() {
  auto step = [this]() { return reapplyStep(); };
  co_await reapplies_.run(step);
}

QCoro::Task<void> VpnController::reapplyStep() {
  const LifeToken token = life_.token();
  if (!isUp(currentState())) co_return;
  try {
    co_await stopTunnel();
  } catch (...) {
    // The connect below replaces whatever still runs.
  }
  if (token.gone()) co_return;
  co_await connect();
}

QCoro::Task<bool> VpnController::switchToServer(std::string serverId) {
  const LifeToken token = life_.token();
  const std::optional<std::string> choice = settings().routingSettings().getDefaultServerId();
  if (activeOutboundId() == serverId) co_return false;
  ServerRepository& store = settings().serverRepository();
  co_await store.load();
  if (token.gone()) co_return false;
  const std::vector<Server> servers = store.getAll();
  if (std::none_of(servers.begin(), servers.end(), [&](const Server& s) { return s.id() == serverId; })) {
    co_return false;
  }
  if (!isAutoOrGroupServerId(choice)) co_return false;

  const std::optional<QString> key = co_await core().vpnPlatformChannel().getNetworkKey();
  if (token.gone()) co_return false;
  if (key) co_await settings().routingSettings().setNetworkTransport(key->toStdString(), serverId);
  if (token.gone()) co_return false;
  setLastAuto(serverId);
  choice_.memory().autoAttempt = 0;
  co_return co_await reconnectAvoiding(std::nullopt, groupOfServerId(choice));
}

QCoro::Task<void> VpnController::refreshConfigAfterLogin() {
  const LifeToken token = life_.token();
  const bool fresh = co_await fetchFreshConfig();
  if (fresh && token.alive()) co_await reapplyIfActive();
}

QCoro::Task<bool> VpnController::reconnectAvoiding(std::optional<std::string> serverId,
                                                   std::optional<std::string> group, std::set<std::string> alsoAvoid) {
  const LifeToken token = life_.token();
  const std::optional<std::string> choice = settings().routingSettings().getDefaultServerId();
  if (!isAutoOrGroupServerId(choice)) co_return false;
  AutoChoiceMemory& memory = choice_.memory();
  ++memory.autoAttempt;
  if (!group && serverId) {
    RoutingSettings& routing = settings().routingSettings();
    if (!contains(routing.getProxyServerIds(), *serverId)) {
      const auto groups = routing.getServerGroups();
      const auto it = groups.find(*serverId);
      const std::string name = it == groups.end() ? std::string() : trimmed(it->second);
      if (!name.empty()) ++memory.groupFailures[name];
    }
  }
  try {
    co_await stopTunnel();
  } catch (...) {
    // The tunnel may be down already; the failure is what is reported.
  }
  if (token.gone()) co_return false;
  ConnectOptions next;
  next.avoid = std::move(alsoAvoid);
  if (serverId) next.avoid.insert(*serverId);
  next.restrictGroup = std::move(group);
  next.userInitiated = false;
  co_await connect(std::move(next));
  co_return true;
}

QCoro::Task<bool> VpnController::reprovisionNode(std::string serverId) {
  const std::optional<qint64> node = managedNodeNumber(serverId);
  if (!node) co_return false;
  bool replaced = false;
  try {
    replaced = co_await replaceNode(serverId, *node);
  } catch (...) {
    // Not replaced: the caller falls back to a fresh configuration.
  }
  co_return replaced;
}

QCoro::Task<bool> VpnController::replaceNode(std::string serverId, qint64 node) {
  BillingApiService& billing = core().billingApiService();
  const QList<AppServer> offered = co_await billing.getServers();
  const auto entry = std::find_if(offered.begin(), offered.end(), [&](const AppServer& s) { return s.id == node; });
  if (entry == offered.end() || !entry->perDevice) co_return false;
  const std::string name = entry->name.toStdString();
  const QString answer =
      (co_await billing.provisionDeviceOnNode(
           QString::fromStdString(AccountSlots(settings().settingsStore()).getOrCreateClientId()), node))
          .trimmed();
  if (answer.isEmpty()) co_return false;
  const Server fresh = parseServerConfig(answer.toStdString(), name).copyWith(serverId);
  co_await settings().servers().update(fresh);
  co_return true;
}

QCoro::Task<bool> VpnController::fetchFreshConfig() {
  // Results leave the try blocks as values: GCC 12 mishandles a co_return
  // from inside a handler's scope.
  std::optional<std::string> text;
  try {
    text = (co_await core().billingApiService().reprovisionDevice(
                QString::fromStdString(AccountSlots(settings().settingsStore()).getOrCreateClientId())))
               .toStdString();
  } catch (...) {
    // No new configuration: answered as not refreshed below.
  }
  if (!text) co_return false;
  bool imported = false;
  try {
    co_await importDeviceConfig(*text);
    imported = true;
  } catch (...) {
    // An unusable configuration: answered as not refreshed below.
  }
  co_return imported;
}

QCoro::Task<void> VpnController::importDeviceConfig(std::string configText, std::optional<std::string> choiceWhenNone) {
  const Server fresh = parseWireGuardConf(configText, std::string(kDeviceConfigName));
  ServerRepository& store = settings().serverRepository();
  co_await store.load();
  // Only earlier imports go: managed servers outside the service's list
  // ids. A server of the user's own, or one of the service's list, that
  // happens to bear the name stays.
  const std::vector<std::string> managed = settings().managedServerIds().value();
  std::vector<std::string> oldImports;
  for (const Server& s : store.getAll()) {
    if (s.name() == kDeviceConfigName && s.id() != fresh.id() && contains(managed, s.id()) &&
        !s.id().starts_with(kManagedIdPrefix)) {
      oldImports.push_back(s.id());
    }
  }
  // Changes go through the list's holder, so the screens show them.
  ServersNotifier& list = settings().servers();
  co_await list.add(fresh);
  co_await settings().managedServerIds().add(fresh.id());
  const std::optional<std::string> choice = settings().defaultServerId().value();
  if (!choice) {
    co_await settings().defaultServerId().set(choiceWhenNone.value_or(fresh.id()));
  } else if (contains(oldImports, *choice)) {
    co_await settings().defaultServerId().set(fresh.id());
  }
  for (const std::string& id : oldImports) {
    co_await settings().managedServerIds().remove(id);
    co_await list.remove(id);
  }
}

}  // namespace ql
