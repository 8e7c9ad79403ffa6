// Remote access of a slot: the relay list and the preferred relay, the main
// relay agent that runs exactly while the server runs with remote access
// on, what is done with the agent's reports, the automatic switch-off, the
// 60-second health tick with its addressability probe and three-step
// self-healing; and the folder shares, each with a relay agent of its own.
#include "app/core/fileshare/remote/slot_remote_access.h"

#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/network/relay_hosts.h"
#include "app/core/p2p/p2p_session_manager.h"
#include "app/core/relay/relay_urls.h"
#include "app/core/relay/remote_access_agent.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/slot/crypto_random.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/state/error_notes.h"
#include "app/core/state/timer_source.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/util/json.h"
#include "app/core/util/safe_name.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace ql {

// pingWithAgent passes on the agent's own time, while pickOptimalRelay drops relays by the
// constant of relay_choice.h. Were the two to drift apart, a relay that did not answer could be
// taken for a slow one.
static_assert(kRelayUnreachableMs == RemoteAccessAgent::kUnreachableMs);

namespace {

constexpr qint64 kHealthTickMs = 60'000;
// Longer than the tick, so that most ticks skip the probe: with ticks every 60 seconds, about one
// in three sends one.
constexpr qint64 kProbeGapMs = 180'000;
constexpr const char* kAutoOffNote = "Удалённый доступ автоматически выключен через ";

enum class RelayHealStep { none, reconnect, restartAgent, restartApp };

const char* nameOf(RelayHealStep step) {
  switch (step) {
    case RelayHealStep::none:
      return "none";
    case RelayHealStep::reconnect:
      return "reconnect";
    case RelayHealStep::restartAgent:
      return "restartAgent";
    case RelayHealStep::restartApp:
      return "restartApp";
  }
  return "none";
}

QCoro::Task<void> serviceUnavailable(HttpExchange& ex) {
  HttpResponseHead head;
  head.status = 503;
  co_await ex.sendHead(std::move(head));
}

// Both arguments are taken by value: the coroutine is suspended while the relay answers, and its
// frame has to own what it uses.
QCoro::Task<std::int64_t> pingWithAgent(std::string host, RemoteAccessAgentEnvironment env) {
  co_return co_await RemoteAccessAgent::pingRelayHealth(QString::fromStdString(host), std::move(env));
}

QStringList toQStringList(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& entry : list) out.push_back(QString::fromStdString(entry));
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

std::string trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

// The settings pointer in the context is dereferenced right here, so it has to be set before
// construction.
SlotRemoteAccess::SlotRemoteAccess(SlotContext context, Options options, Hooks hooks)
    : context_(std::move(context)), options_(std::move(options)), hooks_(std::move(hooks)), repo_(*context_.settings) {}

SlotRemoteAccess::~SlotRemoteAccess() {
  // Work that wakes up after this finds the part gone; the relay agents and
  // their timers go with it (their requests are cut).
  life_.end();
  // The peer sessions close in the background; the task owns the manager
  // until they have.
  if (p2p_) {
    // The manager travels as a parameter, which lives in the coroutine's frame. Held as a capture,
    // it would end with the temporary lambda while stopAll is still suspended.
    runDetached(
        [](std::unique_ptr<P2pSessionManager> p2p) -> QCoro::Task<void> { co_await p2p->stopAll(); }(std::move(p2p_)),
        "P2pSessionManager.stopAll", options_.errorLog);
  }
}

void SlotRemoteAccess::notifyIndexChanged() {
  if (agent_) agent_->notifyIndexChanged();
}

// The stop has to finish first, because syncAgentBody builds an agent only when there is none. If
// remote access is no longer wanted by then, the slot simply stays without one.
QCoro::Task<void> SlotRemoteAccess::restartAgent() {
  LifeToken life = life_.token();
  co_await stopAgent();
  if (life.gone()) co_return;
  co_await syncAgent();
}

QCoro::Task<void> SlotRemoteAccess::stopPeerSessions() {
  if (p2p_) co_await p2p_->stopAll();
}

// ---- Accessors ----

RemoteAccessAgent* SlotRemoteAccess::shareAgent(const std::string& shareId) const {
  const auto it = shareAgents_.find(shareId);
  return it == shareAgents_.end() ? nullptr : it->second.get();
}

RandomSource& SlotRemoteAccess::relayRandom() {
  if (options_.remote.relayRandom) return *options_.remote.relayRandom;
  if (!ownRelayRandom_) ownRelayRandom_ = std::make_unique<SeededRandom>(SeededRandom::fromEntropy());
  return *ownRelayRandom_;
}

const MonotonicClock& SlotRemoteAccess::monotonic() const {
  if (options_.remote.clock) return *options_.remote.clock;
  return *options_.remote.agents.clock;
}

// ---- Relay list and choice ----

bool SlotRemoteAccess::inRussia() const {
  // A locale lookup that throws counts as not being in Russia, which leaves the relay order and
  // the choice without a regional preference.
  try {
    return deviceInRussia(options_.platformLocale ? options_.platformLocale() : QLocale::system().name());
  } catch (...) {
    return false;
  }
}

std::map<std::string, std::string> SlotRemoteAccess::relayRegions() const {
  return relayRegionsFrom(repo_.get(settings::kFsRelayRegions));
}

std::map<std::string, std::int64_t> SlotRemoteAccess::relayWeights() const {
  return relayWeightsFrom(repo_.get(settings::kFsRelayWeights));
}

// Merges, filters, then orders. The fallback is considered before the filter, so if no entry
// passes isRelayEndpoint the result is empty, and callers have to cope with that.
std::vector<std::string> SlotRemoteAccess::relayHosts() const {
  std::vector<std::string> merged =
      mergeRelayHosts(repo_.get(settings::kFsDefaultRelay), repo_.get(settings::kFsRelayHosts),
                      std::string(settings::kFsDefaultRelay.fallback));
  // The list comes from outside: an entry that is not "host" or "host:port"
  // could change where a link or a request goes.
  std::erase_if(merged, [](const std::string& e) { return !isRelayEndpoint(QString::fromStdString(e)); });
  return orderRelayHosts(std::move(merged), relayRegions(), inRussia());
}

std::string SlotRemoteAccess::preferredRelayHost() { return repo_.getFor(settings::kFsPreferredRelay, slotId()); }

QCoro::Task<void> SlotRemoteAccess::setFsRelays(std::vector<FsRelay> relays) {
  LifeToken life = life_.token();
  // The three writes go through this reference, so they finish even if the slot's part ends
  // between them; life is checked just before the next use of a member.
  SettingsStore& repo = repo_;
  std::string hosts;
  OrderedJson regions = OrderedJson::object();
  OrderedJson weights = OrderedJson::object();
  // Builds the text that splitRelayEndpoints later takes apart, plus two tables keyed by the same
  // trimmed host. A host given twice stays twice in the text, where mergeRelayHosts drops the
  // repeat, while in the tables the later entry wins.
  for (const auto& r : relays) {
    const std::string host = r.host.trimmed().toStdString();
    if (host.empty()) continue;
    if (!hosts.empty()) hosts += ",";
    hosts += host;
    regions[host] = r.region.trimmed().toStdString();
    weights[host] = r.weight;
  }
  if (hosts != repo.get(settings::kFsRelayHosts)) co_await repo.set(settings::kFsRelayHosts, hosts);
  co_await repo.set(settings::kFsRelayRegions, regions.dump());
  co_await repo.set(settings::kFsRelayWeights, weights.dump());
  if (life.gone()) co_return;
  co_await autoSelectRelayIfUnset();
}

QCoro::Task<std::vector<RelayTiming>> SlotRemoteAccess::measureRelays(std::vector<std::string> hosts) {
  // The callback and the environment are copied because the object may go while the pings run.
  // Since only locals are used from here on, the function needs no life check, but its callers do
  // after awaiting it.
  const auto ping = options_.remote.pingRelay;
  const RemoteAccessAgentEnvironment env = options_.remote.agents;
  // All at once: the tasks start running as they are made.
  std::vector<QCoro::Task<std::int64_t>> pending;
  for (const auto& host : hosts) {
    pending.push_back(ping ? ping(host) : pingWithAgent(host, env));
  }
  std::vector<RelayTiming> out;
  // Awaiting in order costs no extra time, since the pings already run: the wait is about that of
  // the slowest relay. Each result keeps its host's index, and a failure is caught per relay so
  // that it cannot spoil the others.
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::int64_t ms = kRelayUnreachableMs;
    try {
      ms = co_await std::move(pending[i]);
    } catch (...) {
      // Unreachable: the relay keeps the unreachable time.
    }
    out.emplace_back(hosts[i], ms);
  }
  co_return out;
}

QCoro::Task<void> SlotRemoteAccess::autoSelectRelayIfUnset() {
  // Only fills a gap: nothing happens while another selection runs, before the account has been
  // synced, or once a preference is stored. The agent's relay reports call this too, so it has to
  // be cheap to call repeatedly.
  if (autoSelecting_ || !state().accountSynced || !preferredRelayHost().empty()) co_return;
  const std::vector<std::string> hosts = relayHosts();
  if (hosts.size() < 2) co_return;
  LifeToken life = life_.token();
  autoSelecting_ = true;
  try {
    const std::vector<RelayTiming> timings = co_await measureRelays(hosts);
    // A preference may have been stored while the pings ran, for example through selectRelay. It
    // is read again here, and the automatic result is dropped in its favour.
    if (life.alive() && preferredRelayHost().empty()) {
      const auto choice = pickOptimalRelay(timings, relayRegions(), relayWeights(), inRussia(), relayRandom());
      if (choice) {
        // Copied before the wait, because setPreferredRelay may return after the object is gone;
        // from then on only locals are used.
        const auto upload = options_.remote.uploadPreferredRelay;
        co_await setPreferredRelay(*choice);
        if (upload) {
          try {
            co_await upload(*choice);
          } catch (...) {
            // The choice stays stored; the account service learns it next time.
          }
        }
      }
    }
  } catch (...) {
    // An automatic choice that fails leaves things as they were.
  }
  // Reached after success and failure alike, since the catch above lets nothing out. Without this
  // reset no later automatic choice could run.
  if (life.alive()) autoSelecting_ = false;
}

// Stores the endpoint first, then publishes it, then replaces a running main agent. If storing
// fails, the state and the agent stay on the old relay. Without a main agent the new relay waits
// in the settings for the next start.
QCoro::Task<void> SlotRemoteAccess::setPreferredRelay(std::string endpoint) {
  LifeToken life = life_.token();
  co_await repo_.setFor(settings::kFsPreferredRelay, slotId(), endpoint);
  if (life.gone()) co_return;
  publishChanges({.remoteRelayHost = endpoint});
  if (agent_) {
    // The agent keeps the relay it was made with: a new one connects to the
    // new relay.
    co_await stopAgent();
    if (life.gone()) co_return;
    co_await syncAgent();
  }
}

QCoro::Task<void> SlotRemoteAccess::selectRelay(std::string host) {
  const std::string endpoint = trimmedText(host);
  // An endpoint outside the current list is ignored without an error. Because relayHosts is
  // already filtered, this also keeps malformed text out of the settings.
  if (endpoint.empty() || !contains(relayHosts(), endpoint)) co_return;
  co_await setPreferredRelay(endpoint);
}

QCoro::Task<std::string> SlotRemoteAccess::detectFastestRelay() {
  LifeToken life = life_.token();
  const std::vector<std::string> hosts = relayHosts();
  const std::vector<RelayTiming> timings = co_await measureRelays(hosts);
  life.ensure();
  // Unlike the automatic choice, this replaces an existing preference. If no relay answered, the
  // first host in use order is taken; with an empty list nothing is stored and the result is
  // empty.
  std::string chosen = pickOptimalRelay(timings, relayRegions(), relayWeights(), inRussia(), relayRandom())
                           .value_or(hosts.empty() ? std::string() : hosts.front());
  if (!chosen.empty()) co_await setPreferredRelay(chosen);
  co_return chosen;
}

// Settles the preference before an agent is made: the stored name is migrated and written back,
// then dropped if the account's list no longer has it. It may suspend while writing, so the caller
// has to check its own conditions again afterwards.
QCoro::Task<SlotRemoteAccess::AgentRelays> SlotRemoteAccess::mainAgentRelays() {
  LifeToken life = life_.token();
  std::vector<std::string> list = relayHosts();
  const bool accountList = !trimmedText(repo_.get(settings::kFsRelayHosts)).empty();
  const std::string stored = preferredRelayHost();
  std::string preferred = migrateRelayHost(QString::fromStdString(stored)).toStdString();
  if (!preferred.empty() && preferred != stored) {
    co_await repo_.setFor(settings::kFsPreferredRelay, slotId(), preferred);
    life.ensure();
  }
  if (!preferred.empty() && accountList && !contains(list, preferred)) {
    // The account service no longer offers it.
    co_await repo_.setFor(settings::kFsPreferredRelay, slotId(), std::string());
    life.ensure();
    preferred.clear();
  }
  // Reached with an unlisted preference only when there is no account list, as the step above
  // clears it otherwise. Preference x with list a, b then gives x, a, b; with an account list of
  // a, b it gives a, b and no preference.
  if (!preferred.empty() && !contains(list, preferred)) list.insert(list.begin(), preferred);
  if (!preferred.empty() && preferred != state().remoteRelayHost) publishChanges({.remoteRelayHost = preferred});
  co_return AgentRelays{toQStringList(list), QString::fromStdString(preferred)};
}

// Reads the same settings as mainAgentRelays but writes nothing: migrating or dropping the stored
// preference is left to the main agent's start.
SlotRemoteAccess::AgentRelays SlotRemoteAccess::shareAgentRelays() {
  std::vector<std::string> list = relayHosts();
  const std::string preferred = preferredRelayHost();
  if (!preferred.empty() && !contains(list, preferred)) list.insert(list.begin(), preferred);
  return AgentRelays{toQStringList(list), QString::fromStdString(preferred)};
}

// ---- The main agent ----

HttpHandler SlotRemoteAccess::serverHandler() {
  LifeToken life = life_.token();
  // The server of the moment: a request that arrives while there is none
  // (the agent is being stopped) is answered 503.
  return [this, life](HttpExchange& ex) -> QCoro::Task<void> {
    // Life is tested before hooks_, which is a member. The lambda is no coroutine itself but
    // returns the chosen handler's task, so the server is picked at the moment the request comes
    // in.
    if (life.alive() && hooks_.server()) return hooks_.server()->handle(ex);
    return serviceUnavailable(ex);
  };
}

int SlotRemoteAccess::p2pStopping() const { return p2p_ ? p2p_->stopping() : 0; }

// Needs a running agent for the signals and a device key to name this side, and gives null without
// either. The manager is made once and outlives agent replacements, which is why its callbacks
// look up agent_ at each call.
P2pSessionManager* SlotRemoteAccess::ensureP2p() {
  const std::string& key = state().deviceKey;
  if (!agent_ || key.empty()) return nullptr;
  if (!p2p_) {
    LifeToken life = life_.token();
    P2pSessionManagerParams p;
    // The agent of the moment: one that was stopped and replaced never
    // carries a signal again.
    p.sendSignal = [this, life](const OrderedJson& signal) {
      return life.alive() && agent_ && agent_->sendP2pSignal(signal);
    };
    p.noteBridge = [this, life](const std::string& peer, const std::string& address) {
      if (life.alive()) hooks_.noteBridge(peer, address);
    };
    p.server = serverHandler();
    p.network = options_.remote.p2pNetwork;
    p.channelWaitMs = options_.remote.p2pChannelWaitMs;
    p.timers = options_.remote.agents.timers;
    p.clock = &monotonic();
    p2p_ = std::make_unique<P2pSessionManager>(std::move(p));
  }
  // Set on every call, not just at creation, because the account can change the device key while
  // the manager stays.
  p2p_->setSelfKey(key);
  return p2p_.get();
}

QCoro::Task<void> SlotRemoteAccess::syncAgent() {
  // Runs on the chain that stopAllAgents also uses, so that stopping everything waits for a start
  // already under way.
  return agentChain_.run([this] { return syncAgentBody(); });
}

// Brings the agent in line with the state: starts one if wanted and absent, stops it if unwanted.
// A wanted agent that already runs is left alone, so a caller with new settings has to stop it
// first.
QCoro::Task<void> SlotRemoteAccess::syncAgentBody() {
  LifeToken life = life_.token();
  const auto wanted = [this] {
    return state().running && state().config.remoteEnabled && hooks_.server() != nullptr && !serverStopping_;
  };
  if (wanted() && !agent_) {
    const AgentRelays relays = co_await mainAgentRelays();
    // mainAgentRelays may have suspended, and meanwhile the server can have stopped or another
    // agent appeared. Without this second look an agent could start for a stopped server or
    // overwrite a running one.
    if (life.gone() || !wanted() || agent_) co_return;
    const FileServerState& s = state();
    RemoteAccessAgent::Params p;
    p.deviceKey = QString::fromStdString(s.deviceKey);
    p.deviceName = s.deviceName.empty() ? hooks_.deviceName() : QString::fromStdString(s.deviceName);
    p.lang = QString::fromStdString(hooks_.lang());
    p.server = serverHandler();
    p.relays = relays.relays;
    p.preferredRelay = relays.preferred;
    p.slotAddress = QString::fromStdString(s.slotIdentity());
    p.token = QString::fromStdString(s.remoteToken());
    p.syncEnabled = s.syncEnabled;
    // The reports arrive while the agent is busy: each is acted on at the
    // next turn of the loop, so nothing here can stop or replace the agent
    // inside its own call.
    const auto later = [this, life](std::function<void()> act) {
      // Life is tested when the turn comes, not when the report arrives, since the slot's part may
      // end in between.
      QTimer::singleShot(0, [life, act = std::move(act)] {
        if (life.alive()) act();
      });
    };
    p.onRelay = [this, later](const QString& relay) {
      later([this, host = relay.toStdString()] {
        detach(autoSelectRelayIfUnset(), "FileServerController.autoSelectRelayIfUnset");
        FileServerState::Changes c;
        // The change is filled in only where the state differs, so a repeated report of the same
        // relay publishes nothing.
        if (state().remoteRelayHost != host) c.remoteRelayHost = host;
        c.clearRelayUnreachable = state().relayUnreachableHost.has_value();
        if (c.remoteRelayHost || c.clearRelayUnreachable) publishChanges(c);
      });
    };
    p.onConnected = [this, later] {
      later([this] {
        LifeToken life = life_.token();
        auto index = hooks_.index();
        // Index and life are passed as parameters so that they live in the coroutine's frame. The
        // order matters: scan, then tell the relay, then start the pass, so that both see the
        // files as they are after the connection.
        detach(
            [](SlotRemoteAccess* self, LifeToken life, std::shared_ptr<FolderIndex> index) -> QCoro::Task<void> {
              if (index) {
                try {
                  co_await index->scan();
                } catch (...) {
                  // A failed scan is the index's to note; the next pass scans again.
                }
              }
              if (life.gone()) co_return;
              if (self->agent_) self->agent_->notifyIndexChanged();
              co_await self->hooks_.syncWithDevices({}, true);
            }(this, life, std::move(index)),
            "FileServerController.onConnected");
      });
    };
    p.onWake = [this, later] {
      later([this] { detach(hooks_.syncWithDevices({}, true), "FileServerController.onWake"); });
    };
    p.onRelayUnreachable = [this, later](const QString& relay) {
      later([this, host = relay.toStdString()] {
        if (state().relayUnreachableHost != host) publishChanges({.relayUnreachableHost = host});
      });
    };
    p.onRelayReachable = [this, later] {
      later([this] {
        if (state().relayUnreachableHost) publishChanges({.clearRelayUnreachable = true});
      });
    };
    p.onP2pSignal = [this, later](const OrderedJson& signal) {
      // The signal is captured by value, because the agent's reference need not last until the
      // next turn of the loop.
      later([this, signal] {
        if (P2pSessionManager* p2p = ensureP2p()) detach(p2p->onSignal(signal), "P2pSessionManager.onSignal");
      });
    };
    // The agent is stored and counted before start, so that whatever start sets off finds it in
    // agent_. The new generation lets a probe of the former agent notice the replacement, and
    // agentSyncFlag_ records the switch this agent registers with.
    agent_ = std::make_unique<RemoteAccessAgent>(std::move(p), options_.remote.agents);
    ++agentGeneration_;
    agentSyncFlag_ = s.syncEnabled;
    agent_->start();
    // Published as soon as the agent has been started: the flag says that an agent runs, not that
    // a relay has answered.
    publishChanges({.remoteConnected = true});
    syncHealthTimer();
    syncAutoOffTimer();
  } else if (!wanted()) {
    // A server that stops while remote access stays on loses its agent but keeps its peer
    // sessions; serverHandler answers their requests with 503 until a server is back.
    if (agent_) co_await stopAgent();
    if (life.gone()) co_return;
    // Remote access off closes every path from outside: the peer sessions
    // serve this server through their bridges as the agent did.
    if (!state().config.remoteEnabled && p2p_) co_await p2p_->stopAll();
  }
}

QCoro::Task<void> SlotRemoteAccess::stopAgent() {
  LifeToken life = life_.token();
  agentSyncFlag_.reset();
  // The agent leaves the member before the wait. Whoever runs meanwhile sees no agent: ensureP2p
  // gives null, signals are refused, and a second stopAgent has nothing to stop twice.
  std::unique_ptr<RemoteAccessAgent> agent = std::move(agent_);
  if (agent) co_await agent->stop();
  agent.reset();
  if (life.gone()) co_return;
  // The health timer goes on if the server still runs with remote access on, so a later tick can
  // bring the agent back. The switch-off countdown ends with the agent and begins anew with the
  // next one.
  syncHealthTimer();
  if (autoOffTimer_) autoOffTimer_->stop();
  autoOffTimer_.reset();
  publishChanges({.remoteConnected = false, .clearRelayUnreachable = true});
}

QCoro::Task<void> SlotRemoteAccess::stopAllAgents() {
  LifeToken life = life_.token();
  // After a start of the main agent that is under way, never before it.
  auto stop = [this] { return stopAgent(); };
  co_await agentChain_.run(stop);
  if (life.gone()) co_return;
  // Looks at the front of the map anew each time, because the map may change during the wait and
  // no iterator would survive that. stopShare removes its entry before suspending, so the loop
  // makes progress.
  while (!shareAgents_.empty()) {
    co_await stopShare(shareAgents_.begin()->first);
    if (life.gone()) co_return;
  }
}

QCoro::Task<void> SlotRemoteAccess::followAccountWithRelays(FileServerState before, bool relayChanged) {
  LifeToken life = life_.token();
  const FileServerState& now = state();
  // Token, device key and device name are handed over when the agent is made, so a difference in
  // one of them calls for a new agent. `before` is a copy of the earlier state, as state() already
  // shows the new account.
  const bool identityChanged = now.remoteToken() != before.remoteToken() || now.deviceKey != before.deviceKey ||
                               now.deviceName != before.deviceName;
  if ((identityChanged || relayChanged) && agent_) {
    co_await stopAgent();
    life.ensure();
    co_await syncAgent();
    life.ensure();
  }
  syncHealthTimer();
  try {
    co_await syncShares();
  } catch (const std::exception& e) {
    // The account is applied all the same; the shares follow at the next
    // start or return to the foreground.
    life.ensure();
    notes().note(std::string("folder shares did not follow the account: ") + e.what(),
                 "FileServerController.setAccount");
  }
  life.ensure();
  co_await autoSelectRelayIfUnset();
}

// ---- Timers ----

void SlotRemoteAccess::syncAutoOffTimer() {
  // Each call starts the countdown from the full time again. Without an agent, or with zero or
  // negative minutes, no timer is left.
  if (autoOffTimer_) autoOffTimer_->stop();
  autoOffTimer_.reset();
  const int minutes = state().config.remoteAutoOffMinutes;
  if (!agent_ || minutes <= 0) return;
  TimerSource& timers = this->timers();
  autoOffTimer_ = timers.makeTimer();
  LifeToken life = life_.token();
  // 30 minutes become 1,800,000 ms. The switch-off can end the agent and with it this very timer,
  // so the coroutine gets self, life and minutes as parameters and needs nothing from the
  // callback's captures.
  autoOffTimer_->start(qint64(minutes) * 60'000, [this, life, minutes] {
    detach(
        [](SlotRemoteAccess* self, LifeToken life, int minutes) -> QCoro::Task<void> {
          // Not by the user: the slot's remote autostart stays as it is.
          co_await self->hooks_.setRemoteEnabled(false, false);
          if (life.gone()) co_return;
          self->publishChanges({.error = kAutoOffNote + std::to_string(minutes) + " мин."});
        }(this, life, minutes),
        "FileServerController.autoOff");
  });
}

void SlotRemoteAccess::syncHealthTimer() {
  // Also wanted when the slot should have an agent but has none: the tick is what tries to start
  // it again through reassertAgentAlive.
  const bool wanted = agent_ || !shareAgents_.empty() || (state().running && state().config.remoteEnabled);
  if (wanted && !healthTimer_) {
    TimerSource& timers = this->timers();
    healthTimer_ = timers.makeTimer();
    armHealthTimer();
  } else if (!wanted && healthTimer_) {
    healthTimer_->stop();
    healthTimer_.reset();
  }
}

void SlotRemoteAccess::armHealthTimer() {
  // Periodic: armed again before each tick runs, so a slow tick never delays
  // the next one. The timer goes with the controller.
  healthTimer_->start(kHealthTickMs, [this] {
    armHealthTimer();
    detach(onHealthTick(), "FileServerController.onHealthTick");
  });
}

// ---- Health tick ----

QCoro::Task<void> SlotRemoteAccess::onHealthTick() {
  // The steps go from broadest to narrowest: a program restart makes the rest pointless, and a
  // changed sync switch replaces the agent whose health is judged last. As ticks do not wait for
  // each other, one can begin while another is suspended, so the steps look at the members again
  // after waiting.
  LifeToken life = life_.token();
  co_await checkFdExhaustion();
  if (life.gone()) co_return;
  co_await reassertSyncFlag();
  if (life.gone()) co_return;
  co_await reassertAgentAlive();
}

QCoro::Task<void> SlotRemoteAccess::checkFdExhaustion() {
  const std::shared_ptr<ErrorLog> log = options_.errorLog.lock();
  if (!log) co_return;
  FdExhaustion& fd = log->fdExhaustion();
  if (!fd.pendingRestart()) co_return;
  // Place and count are read before the clear and the clear comes before the request, so a
  // declined restart is not asked for again at the next tick over the same cases.
  const std::string where = fd.lastWhere();
  const int count = fd.count();
  fd.clear();
  const auto restart = options_.remote.restartApp;
  if (!restart) co_return;
  // Rate-limited by the restarter; when it declines, the program goes on.
  (void)co_await restart(
      QStringLiteral("кончились файловые дескрипторы (%1, случаев: %2)").arg(QString::fromStdString(where)).arg(count));
}

QCoro::Task<void> SlotRemoteAccess::reassertSyncFlag() {
  if (!agent_ || !agentSyncFlag_) co_return;
  LifeToken life = life_.token();
  // The switch is taken from the file, not from memory: something outside
  // this process (an entry point the host starts on its own) may have
  // stored it.
  try {
    co_await repo_.prefs().reload();
  } catch (const std::exception&) {
    co_return;  // the next tick tries again
  }
  // The reload suspended, and the agent may have been stopped since; stopAgent also empties the
  // flag.
  if (life.gone() || !agent_ || !agentSyncFlag_) co_return;
  const bool stored = repo_.getFor(settings::kFsSyncDevices, slotId());
  // Compared with what the running agent registered, not with the state: the state may already
  // show the new value while the relay still has the old one.
  if (stored == *agentSyncFlag_) co_return;
  if (state().syncEnabled != stored) publishChanges({.syncEnabled = stored});
  hooks_.followSyncSwitch(stored);
  // The relay learns the sync switch when the agent registers.
  co_await stopAgent();
  if (life.gone()) co_return;
  co_await syncAgent();
}

QCoro::Task<void> SlotRemoteAccess::reassertAgentAlive() {
  LifeToken life = life_.token();
  // The ids are copied because forceReconnect suspends, and a share may be stopped and leave the
  // map meanwhile. Each agent is then looked up again and skipped if it has gone.
  std::vector<std::string> ids;
  for (const auto& [id, agent] : shareAgents_) ids.push_back(id);
  for (const auto& id : ids) {
    RemoteAccessAgent* agent = shareAgent(id);
    if (!agent) continue;
    // Staleness is tested first and gets the full reconnect, which is awaited; an agent that
    // merely looks dead is kicked, and a share's agent only if it is running.
    if (agent->looksStale()) {
      co_await agent->forceReconnect();
      if (life.gone()) co_return;
    } else if (agent->looksDead() && agent->running()) {
      agent->kick();
    }
  }
  RemoteAccessAgent* agent = agent_.get();
  if (!agent) {
    if (state().running && state().config.remoteEnabled) co_await syncAgent();
  } else if (agent->looksStale()) {
    co_await agent->forceReconnect();
  } else if (agent->looksDead()) {
    agent->kick();
  } else {
    // Only an agent that looks healthy from this side is probed. The probe is for the remaining
    // case, where the agent believes it is connected but the relay does not reach the device.
    co_await probeAddressability();
  }
}

QCoro::Task<void> SlotRemoteAccess::probeAddressability() {
  RemoteAccessAgent* agent = agent_.get();
  if (!agent || !agent->connected()) co_return;
  const qint64 now = monotonic().elapsedMs();
  // After a probe at 0 ms the ticks at 60,000 and 120,000 return here, and one at 180,000 or later
  // probes again.
  if (lastProbeMs_ && now - *lastProbeMs_ < kProbeGapMs) co_return;
  // Noted before the wait, so that an overlapping tick does not send a second probe.
  lastProbeMs_ = now;
  LifeToken life = life_.token();
  const std::uint64_t generation = agentGeneration_;
  const std::optional<bool> reachable = co_await agent->probeAddressable();
  // A probe without a clear answer neither counts as a miss nor ends a row of misses.
  if (life.gone() || !reachable) co_return;
  if (*reachable) {
    misses_ = 0;
    co_return;
  }
  // Misses in a row climb the steps: the first reconnects, the second replaces the agent, the
  // third and later ones ask for a program restart. Replacing the agent does not reset the count;
  // only a successful probe does. With the gap between probes, the third step comes no sooner than
  // six minutes after the first miss.
  const int misses = ++misses_;
  const RelayHealStep step = misses == 1   ? RelayHealStep::reconnect
                             : misses == 2 ? RelayHealStep::restartAgent
                                           : RelayHealStep::restartApp;
  // Still the agent that was probed?
  RemoteAccessAgent* current = agentGeneration_ == generation ? agent_.get() : nullptr;
  const QString relay = current ? current->currentRelay() : QString();
  // The relay token opens the slot's address: it stays out of the log.
  notes().note("Релей не видит устройство (" + (relay.isEmpty() ? std::string("?") : relay.toStdString()) + ", слот " +
                   state().deviceKey + "), подряд: " + std::to_string(misses) + " → " + nameOf(step),
               "FileServerController.probeAddressability");
  switch (step) {
    case RelayHealStep::reconnect:
      // An agent that replaced the probed one is left alone, since the miss says nothing about it.
      if (current) co_await current->forceReconnect();
      break;
    case RelayHealStep::restartAgent:
      co_await restartAgent();
      break;
    case RelayHealStep::restartApp: {
      bool restarted = false;
      if (const auto restart = options_.remote.restartApp) {
        restarted = co_await restart(QStringLiteral("релей не видит устройство %1 проверки подряд").arg(misses));
      }
      // A declined restart, or none to call, falls back to replacing the agent, so the third step
      // does at least as much as the second.
      if (!restarted && life.alive()) co_await restartAgent();
      break;
    }
    case RelayHealStep::none:
      break;
  }
}

// ==== Folder shares ====
// The stored list (secure storage), the operations the screens use, and one
// relay agent per enabled share while the server runs. A share agent hands
// each visitor's request to the server with the server's own credentials,
// confined to the shared folder and read-only unless the owner allowed
// writes; the server enforces both.

namespace {

constexpr const char* kShareOutsideRoot = "Папка должна быть внутри основной папки";
constexpr std::size_t kShareIdLength = 10;
constexpr std::size_t kShareTokenLength = 16;

bool inside(const QString& canonical, const QString& canonicalRoot) {
  // The root "/" needs its own case, as appending a slash would give "//". Otherwise the slash
  // keeps "/data/rootcopy" from counting as inside "/data/root".
  if (canonicalRoot == QStringLiteral("/")) return canonical.startsWith(QLatin1Char('/'));
  return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

}  // namespace

// ---- The stored list ----

QCoro::Task<void> SlotRemoteAccess::loadShares() {
  if (sharesLoaded_) co_return;
  LifeToken life = life_.token();
  auto load = [this] { return loadSharesOnce(); };
  // Callers that arrive while a load runs go through the same sharesLoad_, and loadSharesOnce
  // returns early when the list is there by then.
  co_await sharesLoad_.run(load);
  life.ensure();
}

QCoro::Task<void> SlotRemoteAccess::loadSharesOnce() {
  if (sharesLoaded_) co_return;
  LifeToken life = life_.token();
  // A failed read throws here: the list is never written over because the
  // store did not answer.
  const std::optional<std::string> text = co_await repo_.readSecretFor(settings::kFsFolderShares, slotId());
  life.ensure();
  // Tested again after the read: if another load finished meanwhile, its list may already have
  // been edited, and publishing this text would undo the edit. The flag is set only after a
  // successful read, so a failed one is tried again by the next caller.
  if (sharesLoaded_) co_return;
  sharesLoaded_ = true;
  publishChanges({.shares = decodeFolderShares(text.value_or(std::string()))});
}

QCoro::Task<void> SlotRemoteAccess::persistShares() {
  LifeToken life = life_.token();
  // Callers have to load the list before they publish a changed one. If the first load happened
  // here, it would publish the stored list over the change, and that old list would be written
  // back.
  co_await loadShares();
  if (life.gone()) co_return;
  // Only locals from here: the store outlives the controller.
  SettingsStore& repo = repo_;
  const std::string id = slotId();
  // Encodes what the state holds at this moment, which is why callers publish their change before
  // calling.
  const std::string text = encodeFolderShares(state().shares);
  co_await repo.writeSecretFor(settings::kFsFolderShares, id, text);
}

// ---- Paths ----

std::optional<QString> SlotRemoteAccess::shareFolder(const std::string& subpath) {
  const std::string root = state().config.rootPath;
  if (root.empty()) return std::nullopt;
  // The server takes the same names for a share's base folder.
  if (!subpath.empty() && !isSafeRelativePath(subpath)) return std::nullopt;
  const QString full =
      QString::fromStdString(root) + (subpath.empty() ? QString() : "/" + QString::fromStdString(subpath));
  const QFileInfo info(full);
  if (!info.isDir()) return std::nullopt;
  // A link inside the root that leads out of it is no folder of the root.
  const QString canonicalRoot = QFileInfo(QString::fromStdString(root)).canonicalFilePath();
  const QString canonical = info.canonicalFilePath();
  // With root "/data" and "pics" linking to "/srv/x", the canonical path is "/srv/x" and there is
  // no folder. An empty canonical path means that the target does not exist. On success the plain
  // path is returned, not the canonical one.
  if (canonicalRoot.isEmpty() || canonical.isEmpty() || !inside(canonical, canonicalRoot)) return std::nullopt;
  return full;
}

std::optional<FolderShare> SlotRemoteAccess::shareForPath(const std::string& folder) {
  const std::string root = state().config.rootPath;
  if (root.empty()) return std::nullopt;
  const auto sub = subpathUnder(root, folder);
  if (!sub) return std::nullopt;
  // Disabled shares are found too. addFolderShare reuses the entry of a subpath, so it does not
  // create a second one for the same folder.
  for (const auto& share : state().shares) {
    if (share.subpath == *sub) return share;
  }
  return std::nullopt;
}

// ---- Operations ----

QCoro::Task<std::optional<std::string>> SlotRemoteAccess::addFolderShare(std::string folder) {
  LifeToken life = life_.token();
  co_await loadShares();
  life.ensure();
  const std::string root = state().config.rootPath;
  // No root or a blank folder ends quietly, while a folder that fails the checks below publishes
  // an error; both give no id.
  if (root.empty() || QString::fromStdString(folder).trimmed().isEmpty()) co_return std::nullopt;
  const std::optional<std::string> sub = subpathUnder(root, folder);
  if (!sub || !shareFolder(*sub)) {
    publishChanges({.error = std::string(kShareOutsideRoot)});
    co_return std::nullopt;
  }
  for (const auto& share : state().shares) {
    if (share.subpath != *sub) continue;
    // Copied before the wait, because enabling publishes a new list and `share` refers into the
    // old one. The existing entry keeps its id and token, so a link handed out earlier works
    // again.
    std::optional<std::string> id = share.id;
    if (!share.enabled) co_await setFolderShareEnabled(share.id);
    co_return id;
  }
  FolderShare share;
  share.id = randomText(hooks_.random(), kShareIdLength, kSlotCodeAlphabet);
  share.name = folderBaseName(sub->empty() ? root : *sub);
  share.subpath = *sub;
  share.token = randomText(hooks_.random(), kShareTokenLength, kSlotCodeAlphabet);
  share.enabled = true;
  // A new share starts read-only; allowing writes takes a separate call to setFolderShareReadOnly.
  share.readOnly = true;
  std::vector<FolderShare> shares = state().shares;
  shares.push_back(share);
  co_await storeAndServeShares(std::move(shares));
  std::optional<std::string> id = share.id;
  co_return id;
}

QCoro::Task<void> SlotRemoteAccess::setFolderShareEnabled(std::string shareId) {
  LifeToken life = life_.token();
  co_await loadShares();
  life.ensure();
  std::vector<FolderShare> shares = state().shares;
  const auto it = std::find_if(shares.begin(), shares.end(), [&](const auto& s) { return s.id == shareId; });
  if (it == shares.end()) co_return;
  // Also carried through when the share was enabled already: storeAndServeShares then starts the
  // server or an agent that is not running.
  it->enabled = true;
  co_await storeAndServeShares(std::move(shares));
}

QCoro::Task<void> SlotRemoteAccess::storeAndServeShares(std::vector<FolderShare> shares) {
  LifeToken life = life_.token();
  // Publishing comes first because persistShares writes the list from the state. Serving comes
  // last, so if the write fails, no agent is started here for a share that was not stored.
  publishChanges({.shares = std::move(shares)});
  co_await persistShares();
  life.ensure();
  // A start brings every share's agent up with the others.
  if (!state().running)
    co_await hooks_.startServer();
  else
    co_await syncShares();
}

namespace {

// The share with the id changed by `change`; false when there is none.
template <typename Change>
bool changeShare(std::vector<FolderShare>& shares, const std::string& id, Change change) {
  const auto it = std::find_if(shares.begin(), shares.end(), [&](const auto& s) { return s.id == id; });
  if (it == shares.end()) return false;
  change(*it);
  return true;
}

}  // namespace

QCoro::Task<void> SlotRemoteAccess::setFolderShareReadOnly(std::string shareId, bool readOnly) {
  LifeToken life = life_.token();
  co_await loadShares();
  life.ensure();
  std::vector<FolderShare> shares = state().shares;
  // Edits a copy of the list. With an unknown id the copy is dropped and nothing is published or
  // written.
  if (!changeShare(shares, shareId, [&](FolderShare& s) { s.readOnly = readOnly; })) co_return;
  co_await storeShareChange(std::move(shareId), std::move(shares));
}

QCoro::Task<void> SlotRemoteAccess::regenerateFolderShareToken(std::string shareId) {
  LifeToken life = life_.token();
  co_await loadShares();
  life.ensure();
  std::vector<FolderShare> shares = state().shares;
  const std::string token = randomText(hooks_.random(), kShareTokenLength, kSlotCodeAlphabet);
  if (!changeShare(shares, shareId, [&](FolderShare& s) { s.token = token; })) co_return;
  co_await storeShareChange(std::move(shareId), std::move(shares));
}

QCoro::Task<void> SlotRemoteAccess::storeShareChange(std::string shareId, std::vector<FolderShare> shares) {
  LifeToken life = life_.token();
  publishChanges({.shares = shares});
  co_await persistShares();
  life.ensure();
  // An agent keeps what it was made with: a running one is replaced, so a new
  // flag applies and an old token's link leads nowhere.
  if (shareAgent(shareId)) {
    // syncShares starts an agent only where there is none, so the old one has to be gone first. If
    // no agent runs, the new values are picked up when one is started.
    co_await stopShare(shareId);
    life.ensure();
    co_await syncShares();
  }
}

QCoro::Task<void> SlotRemoteAccess::removeFolderShare(std::string shareId) {
  LifeToken life = life_.token();
  co_await loadShares();
  life.ensure();
  co_await stopShare(shareId);
  life.ensure();
  std::vector<FolderShare> shares = state().shares;
  std::erase_if(shares, [&](const FolderShare& s) { return s.id == shareId; });
  // Read after stopShare, which sets a status entry for the id, creating one if needed. Erased any
  // earlier, the entry would come back and outlive the share.
  auto status = state().shareStatus;
  status.erase(shareId);
  publishChanges({.shares = shares, .shareStatus = status});
  co_await persistShares();
}

// ---- Agents following the list ----

QCoro::Task<void> SlotRemoteAccess::syncShares() {
  LifeToken life = life_.token();
  co_await loadShares();
  life.ensure();
  // Shares whose folder has gone are removed before the comparison, so no agent is started for
  // them.
  co_await pruneMissingShares();
  life.ensure();
  // A copy, because starting and stopping agents suspends and publishes changes while the loop
  // runs. Each share then gets an agent exactly if it is enabled and the server runs.
  const std::vector<FolderShare> shares = state().shares;
  for (const auto& share : shares) {
    const bool wanted = share.enabled && state().running;
    const bool running = shareAgent(share.id) != nullptr;
    if (wanted && !running)
      co_await startShare(share);
    else if (!wanted && running)
      co_await stopShare(share.id);
    life.ensure();
  }
  // Agents whose share has left the list. The ids are gathered first, since stopShare erases from
  // the map being walked, and the list is read afresh from the state to include removals made
  // during the loop above.
  std::vector<std::string> orphans;
  for (const auto& [id, agent] : shareAgents_) {
    if (std::none_of(state().shares.begin(), state().shares.end(), [&](const auto& s) { return s.id == id; }))
      orphans.push_back(id);
  }
  for (const auto& id : orphans) {
    co_await stopShare(id);
    life.ensure();
  }
}

QCoro::Task<void> SlotRemoteAccess::startShare(FolderShare share) {
  if (shareAgent(share.id) || !hooks_.server() || serverStopping_) co_return;
  // A folder that cannot be served now marks the share as not connected but leaves it in the list,
  // so a later syncShares can try again.
  if (!shareFolder(share.subpath)) {
    setShareConnected(share.id, false);
    co_return;
  }
  bool failed = false;
  try {
    const AgentRelays relays = shareAgentRelays();
    const FileServerState& s = state();
    RemoteAccessAgent::Params p;
    p.deviceKey = QStringLiteral("folder");
    p.deviceName = QString::fromStdString(share.name);
    p.lang = QString::fromStdString(hooks_.lang());
    p.server = serverHandler();
    LifeToken life = life_.token();
    p.onRelay = [this, life, id = share.id](const QString& relay) {
      // Put off to the next turn of the loop like the main agent's reports, so that the state does
      // not change inside the agent's own call.
      QTimer::singleShot(0, [this, life, id, host = relay.toStdString()] {
        if (life.alive()) setShareStatus(id, host);
      });
    };
    p.preferredRelay = relays.preferred;
    p.relays = relays.relays;
    p.slotAddress = QString::fromStdString(s.slotIdentity());
    // The share's own token, not the slot's: replacing it cuts off this one link and leaves the
    // main access and the other shares as they were.
    p.token = QString::fromStdString(share.token);
    p.share = true;
    p.baseSubpath = QString::fromStdString(share.subpath);
    p.readOnly = share.readOnly;
    p.authUser = QString::fromStdString(s.config.username);
    p.authPass = QString::fromStdString(s.config.password);
    auto agent = std::make_unique<RemoteAccessAgent>(std::move(p), options_.remote.agents);
    RemoteAccessAgent* started = agent.get();
    // In the map before start, so that if start throws, stopShare below finds the agent and takes
    // it down.
    shareAgents_[share.id] = std::move(agent);
    started->start();
    setShareConnected(share.id, true);
    syncHealthTimer();
  } catch (const std::exception& e) {
    notes().note(std::string("folder share agent did not start: ") + e.what(), "FileServerController.startShare");
    failed = true;
  }
  // C++ allows no co_await inside a catch handler, so the handler only sets the flag and the
  // cleanup waits until here.
  if (failed) co_await stopShare(share.id);
}

// The id is taken by value, because stopAllAgents passes the key of the very map entry that is
// erased here. The entry goes before the wait, so a second call for the same share does not stop
// the agent twice.
QCoro::Task<void> SlotRemoteAccess::stopShare(std::string shareId) {
  LifeToken life = life_.token();
  std::unique_ptr<RemoteAccessAgent> agent;
  if (const auto it = shareAgents_.find(shareId); it != shareAgents_.end()) {
    agent = std::move(it->second);
    shareAgents_.erase(it);
  }
  if (agent) co_await agent->stop();
  agent.reset();
  if (life.gone()) co_return;
  // Done even when no agent was found, so the status is right after a start that failed or never
  // happened.
  setShareConnected(shareId, false);
  syncHealthTimer();
}

void SlotRemoteAccess::setShareConnected(const std::string& shareId, bool connected) {
  auto status = state().shareStatus;
  FolderShareStatus& entry = status[shareId];
  // The lookup above creates an entry in the copy, and a new one is already "not connected".
  // Asking the state whether it had the entry makes the first such report go out, while later
  // equal ones are skipped.
  if (entry.connected == connected && state().shareStatus.contains(shareId)) return;
  entry.connected = connected;
  publishChanges({.shareStatus = status});
}

void SlotRemoteAccess::setShareStatus(const std::string& shareId, const std::string& relayHost) {
  auto status = state().shareStatus;
  // A relay report counts as connected and fills in the host, which setShareConnected leaves as it
  // is.
  status[shareId] = FolderShareStatus{true, relayHost};
  if (status == state().shareStatus) return;
  publishChanges({.shareStatus = status});
}

QCoro::Task<void> SlotRemoteAccess::pruneMissingShares() {
  const std::vector<FolderShare> shares = state().shares;
  const std::string root = state().config.rootPath;
  // An unplugged drive holding the root removes nothing.
  if (shares.empty() || root.empty() || !QFileInfo(QString::fromStdString(root)).isDir()) co_return;
  LifeToken life = life_.token();
  for (const auto& share : shares) {
    // A share of the root itself has no sub-folder that could vanish; the check above has just
    // found the root.
    if (share.subpath.empty()) continue;
    if (QFileInfo::exists(QString::fromStdString(root + "/" + share.subpath))) continue;
    notes().note("[fs][" + slotId() + "] ссылка «" + share.name + "» снята: подпапка «" + share.subpath +
                     "» больше не существует",
                 "FileServerController.pruneMissingShares");
    // The removal is stored and the token goes with it: creating the folder again does not revive
    // the link. The loop walks a copy, as each removal publishes a shorter list.
    co_await removeFolderShare(share.id);
    life.ensure();
  }
}

}  // namespace ql
