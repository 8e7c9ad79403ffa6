// Remote access of a slot: the relay list and the preferred relay, the main
// relay agent that runs exactly while the server runs with remote access
// on, what the controller does with the agent's reports, the automatic
// switch-off, and the 60-second health tick with its addressability probe
// and three-step self-healing.
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/fileshare/file_server_remote_state.h"
#include "app/core/network/relay_hosts.h"
#include "app/core/relay/relay_urls.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/error_log.h"
#include "app/core/state/error_notes.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/util/json.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace ql {

// A ping that throws is recorded with the first constant in measureRelays, while the agent's ping
// has the second. They must be equal, or the relay choice would rank two failures differently.
static_assert(kRelayUnreachableMs == RemoteAccessAgent::kUnreachableMs);

namespace {

constexpr qint64 kHealthTickMs = 60'000;
// Checked from the 60-second tick, so about every third tick probes: after a probe at 0 s, the
// ticks at 60 s and 120 s are skipped.
constexpr qint64 kProbeGapMs = 180'000;
constexpr const char* kAutoOffNote = "Удалённый доступ автоматически выключен через ";

// Ordered from the mildest step to the strongest; probeAddressability climbs it as misses follow
// one another.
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

// Takes its arguments by value because the ping is started in one loop and awaited in another: the
// frame then owns what it needs.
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

// ---- Accessors ----

RemoteAccessAgent* FileServerController::mainAgent() const { return remote_->agent.get(); }

RemoteAccessAgent* FileServerController::shareAgent(const std::string& shareId) const {
  const auto it = remote_->shareAgents.find(shareId);
  return it == remote_->shareAgents.end() ? nullptr : it->second.get();
}

int FileServerController::relayMisses() const { return remote_->misses; }

RandomSource& FileServerController::relayRandom() {
  if (options_.remote.relayRandom) return *options_.remote.relayRandom;
  // Made once and kept, so later choices continue one random sequence instead of seeding a new one
  // each time.
  if (!remote_->ownRelayRandom) remote_->ownRelayRandom = std::make_unique<SeededRandom>(SeededRandom::fromEntropy());
  return *remote_->ownRelayRandom;
}

const MonotonicClock& FileServerController::monotonic() const {
  if (options_.remote.clock) return *options_.remote.clock;
  // Dereferenced without a check: the agents' clock must be set whenever no separate clock is
  // given.
  return *options_.remote.agents.clock;
}

// ---- Relay list and choice ----

bool FileServerController::inRussia() const {
  // A locale lookup that throws counts as outside Russia, so listing the relays does not fail over
  // it.
  try {
    return deviceInRussia(options_.platformLocale ? options_.platformLocale() : QLocale::system().name());
  } catch (...) {
    return false;
  }
}

std::map<std::string, std::string> FileServerController::relayRegions() const {
  return relayRegionsFrom(repo_.get(settings::kFsRelayRegions));
}

std::map<std::string, std::int64_t> FileServerController::relayWeights() const {
  return relayWeightsFrom(repo_.get(settings::kFsRelayWeights));
}

// Built from the settings on each call, with no cache, so a changed list counts from the next call
// on. Callers that need one consistent list across a suspension keep their own copy, as
// autoSelectRelayIfUnset does.
std::vector<std::string> FileServerController::relayHosts() const {
  std::vector<std::string> merged =
      mergeRelayHosts(repo_.get(settings::kFsDefaultRelay), repo_.get(settings::kFsRelayHosts),
                      std::string(settings::kFsDefaultRelay.fallback));
  // The list comes from outside: an entry that is not "host" or "host:port"
  // could change where a link or a request goes.
  std::erase_if(merged, [](const std::string& e) { return !isRelayEndpoint(QString::fromStdString(e)); });
  return orderRelayHosts(std::move(merged), relayRegions(), inRussia());
}

std::string FileServerController::preferredRelayHost() { return repo_.getFor(settings::kFsPreferredRelay, slotId()); }

QCoro::Task<void> FileServerController::setFsRelays(std::vector<FsRelay> relays) {
  LifeToken life = life_.token();
  // The three writes belong together and go on even when the controller is destroyed between them,
  // so they use this reference and not the member. The repository therefore has to outlive the
  // controller. Only the automatic choice at the end needs the controller, hence the check just
  // before it.
  RoutingRepository& repo = repo_;
  std::string hosts;
  OrderedJson regions = OrderedJson::object();
  OrderedJson weights = OrderedJson::object();
  for (const auto& r : relays) {
    const std::string host = r.host.trimmed().toStdString();
    // A blank host is dropped from the list, the regions and the weights alike. A host given twice
    // stands twice in the list, but its later region and weight replace the earlier ones.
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

QCoro::Task<std::vector<RelayTiming>> FileServerController::measureRelays(std::vector<std::string> hosts) {
  // Both are copied before the first suspension, and the members are not used after that, so a
  // measurement can outlast the controller.
  const auto ping = options_.remote.pingRelay;
  const RemoteAccessAgentEnvironment env = options_.remote.agents;
  // All at once: the tasks start running as they are made.
  std::vector<QCoro::Task<std::int64_t>> pending;
  for (const auto& host : hosts) {
    // Because the pings overlap, the wait is about that of the slowest: relays answering in 100,
    // 200 and 900 ms take about 900 ms together, not 1200.
    pending.push_back(ping ? ping(host) : pingWithAgent(host, env));
  }
  std::vector<RelayTiming> out;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::int64_t ms = kRelayUnreachableMs;
    try {
      ms = co_await std::move(pending[i]);
    } catch (...) {
      // Unreachable: the relay keeps the unreachable time.
    }
    // One entry per host in the order given, failures included, so the result matches the input in
    // length.
    out.emplace_back(hosts[i], ms);
  }
  co_return out;
}

QCoro::Task<void> FileServerController::autoSelectRelayIfUnset() {
  // Several paths lead here (a new relay list, a relay report from the agent, an account change),
  // so the flag keeps a second measurement from starting while one is under way. A stored
  // preference ends the matter at once.
  if (remote_->autoSelecting || !state().accountSynced || !preferredRelayHost().empty()) co_return;
  const std::vector<std::string> hosts = relayHosts();
  if (hosts.size() < 2) co_return;
  LifeToken life = life_.token();
  remote_->autoSelecting = true;
  try {
    const std::vector<RelayTiming> timings = co_await measureRelays(hosts);
    // Asked again because the measurement takes time: a relay the user picked meanwhile must not
    // be overwritten.
    if (life.alive() && preferredRelayHost().empty()) {
      const auto choice = pickOptimalRelay(timings, relayRegions(), relayWeights(), inRussia(), relayRandom());
      if (choice) {
        // Copied out before the next suspension, since the options go with the controller and the
        // upload runs after it.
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
  // The catch above takes in every failure, so a living controller always gets here and a later
  // attempt is not blocked.
  if (life.alive()) remote_->autoSelecting = false;
}

QCoro::Task<void> FileServerController::setPreferredRelay(std::string endpoint) {
  LifeToken life = life_.token();
  // Stored before the agent is replaced, because the new agent reads its preferred relay back from
  // the settings in mainAgentRelays.
  co_await repo_.setFor(settings::kFsPreferredRelay, slotId(), endpoint);
  if (life.gone()) co_return;
  publishChanges({.remoteRelayHost = endpoint});
  if (remote_->agent) {
    // The agent keeps the relay it was made with: a new one connects to the
    // new relay.
    co_await stopAgent();
    if (life.gone()) co_return;
    co_await syncAgent();
  }
}

QCoro::Task<void> FileServerController::selectRelay(std::string host) {
  const std::string endpoint = trimmedText(host);
  // Only a relay on the present list can be picked; a blank or unknown one is ignored without an
  // error.
  if (endpoint.empty() || !contains(relayHosts(), endpoint)) co_return;
  co_await setPreferredRelay(endpoint);
}

// Unlike autoSelectRelayIfUnset, this replaces a preference that is already stored. When no relay
// can be picked from the timings, the first of the ordered list is taken; with no relays at all
// the result is empty and nothing is stored.
QCoro::Task<std::string> FileServerController::detectFastestRelay() {
  LifeToken life = life_.token();
  const std::vector<std::string> hosts = relayHosts();
  const std::vector<RelayTiming> timings = co_await measureRelays(hosts);
  life.ensure();
  std::string chosen = pickOptimalRelay(timings, relayRegions(), relayWeights(), inRussia(), relayRandom())
                           .value_or(hosts.empty() ? std::string() : hosts.front());
  if (!chosen.empty()) co_await setPreferredRelay(chosen);
  co_return chosen;
}

QCoro::Task<FileServerController::AgentRelays> FileServerController::mainAgentRelays() {
  LifeToken life = life_.token();
  std::vector<std::string> list = relayHosts();
  // Tells a withdrawn relay from one that is merely not listed. If the account gave a list and the
  // preferred relay is not in the merged one, the preference is erased below; if the account gave
  // none, the preferred relay is kept and put in front. With defaults "a" and a preferred "c", the
  // agent then gets "c", "a".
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
  if (!preferred.empty() && !contains(list, preferred)) list.insert(list.begin(), preferred);
  if (!preferred.empty() && preferred != state().remoteRelayHost) publishChanges({.remoteRelayHost = preferred});
  co_return AgentRelays{toQStringList(list), QString::fromStdString(preferred)};
}

// Reads only: it neither migrates nor erases the stored preference as mainAgentRelays does. A
// preferred relay that is not on the list is put in front of it whatever the account's list says.
FileServerController::AgentRelays FileServerController::shareAgentRelays() {
  std::vector<std::string> list = relayHosts();
  const std::string preferred = preferredRelayHost();
  if (!preferred.empty() && !contains(list, preferred)) list.insert(list.begin(), preferred);
  return AgentRelays{toQStringList(list), QString::fromStdString(preferred)};
}

// ---- Switching ----

QCoro::Task<void> FileServerController::setRemoteEnabled(bool on, bool byUser) {
  LifeToken life = life_.token();
  // Only the user's own switch-off clears the autostart mark. The automatic switch-off passes
  // false for byUser and leaves it alone.
  if (byUser && !on) co_await repo_.setFor(settings::kRemoteAccessAutostart, slotId(), false);
  life.ensure();
  co_await loadSecrets();
  publishChanges({.config = state().config.copyWith({.remoteEnabled = on}), .clearError = true});
  co_await persist();
  life.ensure();
  // Serves both directions: syncAgent compares what is wanted with what exists and starts or stops
  // the agent accordingly.
  co_await syncAgent();
}

QCoro::Task<void> FileServerController::setRemoteAutoOffMinutes(int minutes) {
  if (minutes < 0) minutes = 0;
  if (state().config.remoteAutoOffMinutes == minutes) co_return;
  LifeToken life = life_.token();
  co_await loadSecrets();
  publishChanges({.config = state().config.copyWith({.remoteAutoOffMinutes = minutes}), .clearError = true});
  co_await persist();
  life.ensure();
  syncAutoOffTimer();
}

// ---- The main agent ----

HttpHandler FileServerController::serverHandler() {
  LifeToken life = life_.token();
  // The server of the moment: a request that arrives while there is none
  // (the agent is being stopped) is answered 503.
  return [this, life](HttpExchange& ex) -> QCoro::Task<void> {
    // The lambda is no coroutine itself: it passes on the task of the function it picks, so no
    // suspended frame depends on the lambda's captures.
    if (life.alive() && server_) return server_->handle(ex);
    return serviceUnavailable(ex);
  };
}

int FileServerController::detachedInFlight() const {
  // Adds the passes counted by the controller to the peer sessions still being stopped.
  return *inFlight_ + (remote_ && remote_->p2p ? remote_->p2p->stopping() : 0);
}

P2pSessionManager* FileServerController::ensureP2p() {
  const std::string& key = state().deviceKey;
  // No manager is handed out without an agent, which carries the signals, or without a device key,
  // which names this side.
  if (!remote_->agent || key.empty()) return nullptr;
  if (!remote_->p2p) {
    LifeToken life = life_.token();
    P2pSessionManagerParams p;
    // The agent of the moment: one that was stopped and replaced never
    // carries a signal again.
    p.sendSignal = [this, life](const OrderedJson& signal) {
      return life.alive() && remote_->agent && remote_->agent->sendP2pSignal(signal);
    };
    p.noteBridge = [this, life](const std::string& peer, const std::string& address) {
      if (life.alive()) sync_->candidates().noteBridgeEndpoint(peer, address);
    };
    p.server = serverHandler();
    p.network = options_.remote.p2pNetwork;
    p.channelWaitMs = options_.remote.p2pChannelWaitMs;
    p.timers = options_.remote.agents.timers;
    p.clock = &monotonic();
    remote_->p2p = std::make_unique<P2pSessionManager>(std::move(p));
  }
  // The manager outlives a replaced agent, so the key is set on each call and not just at
  // creation; otherwise it would keep the key of an earlier account.
  remote_->p2p->setSelfKey(key);
  return remote_->p2p.get();
}

// The chain runs one body after another, so two callers cannot both find no agent and each make
// one. Code inside the body must use stopAgent directly: waiting there for another run of the
// chain would be waiting for itself.
QCoro::Task<void> FileServerController::syncAgent() {
  return remote_->agentChain.run([this] { return syncAgentBody(); });
}

QCoro::Task<void> FileServerController::syncAgentBody() {
  LifeToken life = life_.token();
  // A lambda and not a stored value, because the answer can change during each wait below. An
  // agent that exists while it is wanted is left as it is, so new settings reach the relay only
  // after stopAgent.
  const auto wanted = [this] {
    return state().running && state().config.remoteEnabled && server_ != nullptr && !remote_->serverStopping;
  };
  if (wanted() && !remote_->agent) {
    const AgentRelays relays = co_await mainAgentRelays();
    // Choosing the relays may have written settings and suspended; a stop that began meanwhile
    // must not be followed by a fresh agent.
    if (life.gone() || !wanted() || remote_->agent) co_return;
    const FileServerState& s = state();
    RemoteAccessAgent::Params p;
    p.deviceKey = QString::fromStdString(s.deviceKey);
    p.deviceName = s.deviceName.empty() ? platformDeviceName(options_.hostName) : QString::fromStdString(s.deviceName);
    p.lang = QString::fromStdString(effectiveLang());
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
      // The token is checked when the queued call runs, not when it is queued, since the
      // controller may go in between.
      QTimer::singleShot(0, [life, act = std::move(act)] {
        if (life.alive()) act();
      });
    };
    p.onRelay = [this, later](const QString& relay) {
      later([this, host = relay.toStdString()] {
        detach(autoSelectRelayIfUnset(), "FileServerController.autoSelectRelayIfUnset");
        FileServerState::Changes c;
        if (state().remoteRelayHost != host) c.remoteRelayHost = host;
        c.clearRelayUnreachable = state().relayUnreachableHost.has_value();
        // The agent may report the same relay repeatedly; publishing only a real difference spares
        // the observers empty changes.
        if (c.remoteRelayHost || c.clearRelayUnreachable) publishChanges(c);
      });
    };
    p.onConnected = [this, later] {
      later([this] {
        LifeToken life = life_.token();
        auto index = index_;
        // The lambda captures nothing and takes everything as parameters: a coroutine copies its
        // parameters into its frame, while captures would vanish with the temporary lambda at the
        // first suspension. The index passed this way also stays alive if a stop drops the member
        // during the scan.
        detach(
            [](FileServerController* self, LifeToken life, std::shared_ptr<FolderIndex> index) -> QCoro::Task<void> {
              if (index) {
                try {
                  co_await index->scan();
                } catch (...) {
                  // A failed scan is the index's to note; the next pass scans again.
                }
              }
              if (life.gone()) co_return;
              // Comes after the scan, so that peers are told of an index that already holds the
              // changes made while the device was not connected.
              if (self->remote_->agent) self->remote_->agent->notifyIndexChanged();
              co_await self->syncWithDevices({}, true);
            }(this, life, std::move(index)),
            "FileServerController.onConnected");
      });
    };
    p.onWake = [this, later] { later([this] { detach(syncWithDevices({}, true), "FileServerController.onWake"); }); };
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
      later([this, signal] {
        if (P2pSessionManager* p2p = ensureP2p()) detach(p2p->onSignal(signal), "P2pSessionManager.onSignal");
      });
    };
    remote_->agent = std::make_unique<RemoteAccessAgent>(std::move(p), options_.remote.agents);
    // Lets probeAddressability notice that the agent it asked was replaced. Comparing pointers
    // would not do, as a new agent can be given the address of the old one.
    ++remote_->agentGeneration;
    // Remembers the value this agent was made with; reassertSyncFlag compares the stored switch
    // with it.
    remote_->agentSyncFlag = s.syncEnabled;
    remote_->agent->start();
    // Says that an agent is at work; its link to the relay may still be on the way, which is what
    // the agent's own connected() tells. The timers follow because both look for the agent.
    publishChanges({.remoteConnected = true});
    syncHealthTimer();
    syncAutoOffTimer();
  } else if (!wanted()) {
    if (remote_->agent) co_await stopAgent();
    if (life.gone()) co_return;
    // Remote access off closes every path from outside: the peer sessions
    // serve this server through their bridges as the agent did.
    if (!state().config.remoteEnabled && remote_->p2p) co_await remote_->p2p->stopAll();
  }
}

QCoro::Task<void> FileServerController::stopAgent() {
  LifeToken life = life_.token();
  remote_->agentSyncFlag.reset();
  // Taken out of the shared state before the wait, so code running meanwhile sees no agent and
  // sends nothing through it. The local owner also keeps the agent alive until its stop has
  // finished, even if the controller goes first.
  std::unique_ptr<RemoteAccessAgent> agent = std::move(remote_->agent);
  if (agent) co_await agent->stop();
  agent.reset();
  if (life.gone()) co_return;
  syncHealthTimer();
  if (remote_->autoOffTimer) remote_->autoOffTimer->stop();
  remote_->autoOffTimer.reset();
  publishChanges({.remoteConnected = false, .clearRelayUnreachable = true});
}

QCoro::Task<void> FileServerController::restartAgentHard() {
  LifeToken life = life_.token();
  co_await stopAgent();
  if (life.gone()) co_return;
  co_await syncAgent();
}

QCoro::Task<void> FileServerController::stopAllAgents() {
  LifeToken life = life_.token();
  // After a start of the main agent that is under way, never before it.
  auto stop = [this] { return stopAgent(); };
  co_await remote_->agentChain.run(stop);
  if (life.gone()) co_return;
  // The first entry is looked up anew each round because the map may change during the wait. The
  // loop relies on stopShare taking its entry out.
  while (!remote_->shareAgents.empty()) {
    co_await stopShare(remote_->shareAgents.begin()->first);
    if (life.gone()) co_return;
  }
}

QCoro::Task<void> FileServerController::followAccountWithRelays(FileServerState before, bool relayChanged) {
  LifeToken life = life_.token();
  const FileServerState& now = state();
  // The token, the device key and the name are given to an agent when it is made, so a change in
  // one of them takes a new agent. The old state arrives by value, since the live one has already
  // moved on.
  const bool identityChanged = now.remoteToken() != before.remoteToken() || now.deviceKey != before.deviceKey ||
                               now.deviceName != before.deviceName;
  if ((identityChanged || relayChanged) && remote_->agent) {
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

void FileServerController::syncAutoOffTimer() {
  // The countdown starts afresh on each call: changing 30 minutes to 60 after 20 minutes have
  // passed switches off 60 minutes from the change. Zero minutes, or no agent, leaves no timer.
  if (remote_->autoOffTimer) remote_->autoOffTimer->stop();
  remote_->autoOffTimer.reset();
  const int minutes = state().config.remoteAutoOffMinutes;
  if (!remote_->agent || minutes <= 0) return;
  TimerSource& timers = options_.timers ? *options_.timers : QtTimerSource::instance();
  remote_->autoOffTimer = timers.makeTimer();
  LifeToken life = life_.token();
  // Widened before multiplying: from 35,792 minutes on, the milliseconds no longer fit into a
  // 32-bit int.
  remote_->autoOffTimer->start(qint64(minutes) * 60'000, [this, life, minutes] {
    detach(
        [](FileServerController* self, LifeToken life, int minutes) -> QCoro::Task<void> {
          // Not by the user: the slot's remote autostart stays as it is.
          co_await self->setRemoteEnabled(false, false);
          if (life.gone()) co_return;
          // Published after the switch-off because setRemoteEnabled clears the error and would
          // wipe the note.
          self->publishChanges({.error = kAutoOffNote + std::to_string(minutes) + " мин."});
        }(this, life, minutes),
        "FileServerController.autoOff");
  });
}

void FileServerController::syncHealthTimer() {
  // The last condition keeps the tick going when the server runs with remote access on but has no
  // agent, so reassertAgentAlive can start the missing one.
  const bool wanted =
      remote_->agent || !remote_->shareAgents.empty() || (state().running && state().config.remoteEnabled);
  if (wanted && !remote_->healthTimer) {
    TimerSource& timers = options_.timers ? *options_.timers : QtTimerSource::instance();
    remote_->healthTimer = timers.makeTimer();
    armHealthTimer();
  } else if (!wanted && remote_->healthTimer) {
    remote_->healthTimer->stop();
    remote_->healthTimer.reset();
  }
}

void FileServerController::armHealthTimer() {
  // Periodic: armed again before each tick runs, so a slow tick never delays
  // the next one. The timer goes with the controller.
  remote_->healthTimer->start(kHealthTickMs, [this] {
    armHealthTimer();
    detach(onHealthTick(), "FileServerController.onHealthTick");
  });
}

// ---- Health tick ----

QCoro::Task<void> FileServerController::onHealthTick() {
  LifeToken life = life_.token();
  co_await checkFdExhaustion();
  if (life.gone()) co_return;
  // Goes before the liveness check because it may replace the agent; the check then looks at the
  // new one.
  co_await reassertSyncFlag();
  if (life.gone()) co_return;
  co_await reassertAgentAlive();
}

QCoro::Task<void> FileServerController::checkFdExhaustion() {
  const std::shared_ptr<ErrorLog> log = options_.errorLog.lock();
  if (!log) co_return;
  FdExhaustion& fd = log->fdExhaustion();
  if (!fd.pendingRestart()) co_return;
  const std::string where = fd.lastWhere();
  const int count = fd.count();
  // Cleared before asking, and after place and count were read, so a declined restart is not asked
  // for again on each tick but only once exhaustion has been recorded anew.
  fd.clear();
  const auto restart = options_.remote.restartApp;
  if (!restart) co_return;
  // Rate-limited by the restarter; when it declines, the program goes on.
  (void)co_await restart(
      QStringLiteral("кончились файловые дескрипторы (%1, случаев: %2)").arg(QString::fromStdString(where)).arg(count));
}

QCoro::Task<void> FileServerController::reassertSyncFlag() {
  if (!remote_->agent || !remote_->agentSyncFlag) co_return;
  LifeToken life = life_.token();
  // The switch is taken from the file, not from memory: something outside
  // this process (an entry point the host starts on its own) may have
  // stored it.
  try {
    co_await repo_.prefs().reload();
  } catch (const std::exception&) {
    co_return;  // the next tick tries again
  }
  // The reload suspends, so the agent and its flag are looked up again before the flag is
  // dereferenced.
  if (life.gone() || !remote_->agent || !remote_->agentSyncFlag) co_return;
  const bool stored = repo_.getFor(settings::kFsSyncDevices, slotId());
  // Compared with what the agent registered, not with the published state: the state may already
  // match while the relay still holds the old value.
  if (stored == *remote_->agentSyncFlag) co_return;
  if (state().syncEnabled != stored) publishChanges({.syncEnabled = stored});
  if (stored && server_) {
    watch_->start();
  } else if (!stored) {
    watch_->stop();
  }
  // The relay learns the sync switch when the agent registers.
  co_await stopAgent();
  if (life.gone()) co_return;
  co_await syncAgent();
}

QCoro::Task<void> FileServerController::reassertAgentAlive() {
  LifeToken life = life_.token();
  // The ids are copied first because a reconnect suspends, and a share stopped meanwhile would
  // invalidate an iterator into the map. Each agent is then looked up again, and one that has gone
  // is skipped.
  std::vector<std::string> ids;
  for (const auto& [id, agent] : remote_->shareAgents) ids.push_back(id);
  for (const auto& id : ids) {
    RemoteAccessAgent* agent = shareAgent(id);
    if (!agent) continue;
    if (agent->looksStale()) {
      co_await agent->forceReconnect();
      if (life.gone()) co_return;
    } else if (agent->looksDead() && agent->running()) {
      agent->kick();
    }
  }
  // Fetched only after the share loop, whose waits may have seen the main agent replaced.
  RemoteAccessAgent* agent = remote_->agent.get();
  if (!agent) {
    if (state().running && state().config.remoteEnabled) co_await syncAgent();
  } else if (agent->looksStale()) {
    co_await agent->forceReconnect();
  } else if (agent->looksDead()) {
    agent->kick();
  } else {
    // Only an agent that looks healthy from this side is probed; the probe finds the case where
    // the relay does not see the device all the same.
    co_await probeAddressability();
  }
}

QCoro::Task<void> FileServerController::probeAddressability() {
  RemoteAccessAgent* agent = remote_->agent.get();
  if (!agent || !agent->connected()) co_return;
  const qint64 now = monotonic().elapsedMs();
  if (remote_->lastProbeMs && now - *remote_->lastProbeMs < kProbeGapMs) co_return;
  // Stamped before the probe and not after it, so a tick that comes while a slow probe is still
  // waiting does not start a second one.
  remote_->lastProbeMs = now;
  LifeToken life = life_.token();
  const std::uint64_t generation = remote_->agentGeneration;
  // The raw pointer is not used after this wait, since the agent may be gone; the generation noted
  // above decides whether it is still the same one.
  const std::optional<bool> reachable = co_await agent->probeAddressable();
  // No answer is neither a hit nor a miss: the count of misses stays as it was.
  if (life.gone() || !reachable) co_return;
  if (*reachable) {
    remote_->misses = 0;
    co_return;
  }
  // The first miss reconnects, the second makes a new agent, and the third and each further one
  // asks for a restart of the program. One successful probe sets the count back to 0, so the
  // ladder starts again at the bottom.
  const int misses = ++remote_->misses;
  const RelayHealStep step = misses == 1   ? RelayHealStep::reconnect
                             : misses == 2 ? RelayHealStep::restartAgent
                                           : RelayHealStep::restartApp;
  // Still the agent that was probed?
  RemoteAccessAgent* current = remote_->agentGeneration == generation ? remote_->agent.get() : nullptr;
  const QString relay = current ? current->currentRelay() : QString();
  // The relay token opens the slot's address: it stays out of the log.
  notes().note("Релей не видит устройство (" + (relay.isEmpty() ? std::string("?") : relay.toStdString()) + ", слот " +
                   state().deviceKey + "), подряд: " + std::to_string(misses) + " → " + nameOf(step),
               "FileServerController.probeAddressability");
  switch (step) {
    case RelayHealStep::reconnect:
      // Skipped when the agent was replaced during the probe: the new one has not been found
      // unreachable.
      if (current) co_await current->forceReconnect();
      break;
    case RelayHealStep::restartAgent:
      co_await restartAgentHard();
      break;
    case RelayHealStep::restartApp: {
      bool restarted = false;
      if (const auto restart = options_.remote.restartApp) {
        restarted = co_await restart(QStringLiteral("релей не видит устройство %1 проверки подряд").arg(misses));
      }
      // Without a restarter, or when it declines, the agent is replaced instead. The count is
      // kept, so if the next probe misses too, it is the fourth and asks for the restart again.
      if (!restarted && life.alive()) co_await restartAgentHard();
      break;
    }
    case RelayHealStep::none:
      break;
  }
}

}  // namespace ql
