#pragma once

#include "app/core/fileshare/remote/relay_choice.h"
#include "app/core/fileshare/remote/remote_access_options.h"
#include "app/core/http/http_connection.h"
#include "app/core/network/billing_records.h"
#include "app/core/slot/folder_share.h"
#include "app/core/slot/slot_context.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/operation_queue.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class ErrorLog;
class FolderIndex;
class MonotonicClock;
class OneShotTimer;
class P2pSessionManager;
class RandomSource;
class RemoteAccessAgent;
class SettingsStore;
class WebDavServer;

// Remote access of one slot: the relay list and the preferred relay, the
// main relay agent that runs exactly while the server runs with remote
// access on, what is done with the agent's reports, the automatic
// switch-off, the 60-second health tick with its addressability probe and
// three-step self-healing, the peer-to-peer session manager, and the folder
// shares with one relay agent each.
class SlotRemoteAccess {
 public:
  // What the slot was built with (FileServerControllerOptions).
  struct Options {
    FileServerRemoteOptions remote;
    // Where failures of work nobody awaits are recorded (the health tick
    // reads its descriptor-exhaustion mark).
    std::weak_ptr<ErrorLog> errorLog;
    // The platform's locale name ("en_US"); empty: the system's.
    std::function<QString()> platformLocale;
  };

  // What only the controller knows or decides.
  struct Hooks {
    std::function<WebDavServer*()> server;                // the running server; null while stopped
    std::function<std::shared_ptr<FolderIndex>()> index;  // its index; null without one
    std::function<RandomSource&()> random;                // draws share ids and tokens
    std::function<std::string()> lang;                    // the server page's language
    std::function<QString()> deviceName;                  // the name when the account gives none
    std::function<QCoro::Task<void>(std::vector<std::string>, bool)> syncWithDevices;
    std::function<void(const std::string&, const std::string&)> noteBridge;  // a peer's bridge address
    // Switches remote access off or on as the configuration's setter does.
    std::function<QCoro::Task<void>(bool, bool)> setRemoteEnabled;
    // The sync switch read back from the file differs from what the agent
    // announced: the state and the folder watch follow it.
    std::function<void(bool)> followSyncSwitch;
    // Starts the slot's server on its lifecycle queue (a share added or
    // enabled while it is stopped).
    std::function<QCoro::Task<void>()> startServer;
  };

  SlotRemoteAccess(SlotContext context, Options options, Hooks hooks);
  ~SlotRemoteAccess();

  // ---- Read-outs ----
  RemoteAccessAgent* mainAgent() const { return agent_.get(); }
  RemoteAccessAgent* shareAgent(const std::string& shareId) const;
  int relayMisses() const { return misses_; }
  const MonotonicClock& monotonic() const;
  // Peer sessions still closing.
  int p2pStopping() const;

  // ---- Relays ----
  std::string preferredRelayHost();
  std::vector<std::string> relayHosts() const;
  QCoro::Task<void> setFsRelays(std::vector<FsRelay> relays);
  QCoro::Task<void> selectRelay(std::string host);
  QCoro::Task<std::string> detectFastestRelay();
  QCoro::Task<void> autoSelectRelayIfUnset();

  // ---- The main agent ----
  // Starts or stops it as the state asks, one after another.
  QCoro::Task<void> syncAgent();
  QCoro::Task<void> stopAgent();
  // Stopped and made again (its relay or the sync switch it announced
  // changed, or the health check's second step).
  QCoro::Task<void> restartAgent();
  // Tells the relay the index changed, when an agent runs.
  void notifyIndexChanged();
  // The server is being stopped: no agent may start until it has.
  void setServerStopping(bool stopping) { serverStopping_ = stopping; }
  // Stops every agent of the slot: the server stop.
  QCoro::Task<void> stopAllAgents();
  // Ends the peer sessions (the server stops; they serve it).
  QCoro::Task<void> stopPeerSessions();
  // The slot's peer-to-peer manager, made on first use; null without a relay
  // agent or a device key. Keeps its own key in step with the account's.
  P2pSessionManager* ensureP2p();
  void syncAutoOffTimer();
  void syncHealthTimer();
  // After an account was applied: an agent registered under the old
  // identity or relay is replaced, the shares follow, and a relay is chosen
  // when none is preferred yet.
  QCoro::Task<void> followAccountWithRelays(FileServerState before, bool relayChanged);

  // ---- Folder shares ----
  QCoro::Task<void> loadShares();
  QCoro::Task<std::optional<std::string>> addFolderShare(std::string folder);
  QCoro::Task<void> removeFolderShare(std::string shareId);
  QCoro::Task<void> setFolderShareEnabled(std::string shareId);
  QCoro::Task<void> setFolderShareReadOnly(std::string shareId, bool readOnly);
  QCoro::Task<void> regenerateFolderShareToken(std::string shareId);
  std::optional<FolderShare> shareForPath(const std::string& folder);
  QCoro::Task<void> syncShares();

 private:
  // Publishes and stores `shares`, then serves them: a stopped server
  // starts, a running one brings its share agents in line.
  QCoro::Task<void> storeAndServeShares(std::vector<FolderShare> shares);
  struct AgentRelays {
    QStringList relays;
    QString preferred;  // empty: none
  };

  const std::string& slotId() const { return context_.slotId; }
  const FileServerState& state() const { return context_.state.current(); }
  void publishChanges(const FileServerState::Changes& changes) { context_.state.publish(changes); }
  ErrorNotes& notes() { return *context_.notes; }
  TimerSource& timers() { return *context_.timers; }
  void detach(QCoro::Task<void> task, std::string what) { context_.detach(std::move(task), std::move(what)); }

  RandomSource& relayRandom();
  bool inRussia() const;
  std::map<std::string, std::string> relayRegions() const;
  std::map<std::string, std::int64_t> relayWeights() const;
  QCoro::Task<std::vector<RelayTiming>> measureRelays(std::vector<std::string> hosts);
  QCoro::Task<void> setPreferredRelay(std::string endpoint);
  QCoro::Task<AgentRelays> mainAgentRelays();
  AgentRelays shareAgentRelays();
  HttpHandler serverHandler();
  QCoro::Task<void> syncAgentBody();
  void armHealthTimer();
  QCoro::Task<void> onHealthTick();
  QCoro::Task<void> checkFdExhaustion();
  QCoro::Task<void> reassertSyncFlag();
  QCoro::Task<void> reassertAgentAlive();
  QCoro::Task<void> probeAddressability();

  QCoro::Task<void> loadSharesOnce();
  QCoro::Task<void> persistShares();
  QCoro::Task<void> startShare(FolderShare share);
  QCoro::Task<void> stopShare(std::string shareId);
  // Publishes and stores a changed share list, then replaces the changed
  // share's running agent.
  QCoro::Task<void> storeShareChange(std::string shareId, std::vector<FolderShare> shares);
  void setShareConnected(const std::string& shareId, bool connected);
  void setShareStatus(const std::string& shareId, const std::string& relayHost);
  // The share's folder on disk when it lies inside the root with links
  // resolved; none otherwise.
  std::optional<QString> shareFolder(const std::string& subpath);
  QCoro::Task<void> pruneMissingShares();

  SlotContext context_;
  Options options_;
  Hooks hooks_;
  SettingsStore& repo_;

  // The slot's own agent, under its relay token; none while the server is
  // stopped or remote access is off.
  std::unique_ptr<RemoteAccessAgent> agent_;
  // Raised with every new main agent, so work that waited can tell whether
  // the agent it started with is still the one.
  std::uint64_t agentGeneration_ = 0;
  // Every start and stop of the main agent, one after another.
  OperationQueue agentChain_;
  // The sync switch the main agent announced to the relay.
  std::optional<bool> agentSyncFlag_;
  std::unique_ptr<OneShotTimer> autoOffTimer_;
  std::unique_ptr<OneShotTimer> healthTimer_;
  std::optional<qint64> lastProbeMs_;
  int misses_ = 0;
  bool autoSelecting_ = false;
  std::unique_ptr<RandomSource> ownRelayRandom_;
  bool serverStopping_ = false;

  // Bridges to the peers the relay signals reach; made on first use, kept
  // until the part goes away.
  std::unique_ptr<P2pSessionManager> p2p_;

  // One agent per running folder share, by share id.
  std::map<std::string, std::unique_ptr<RemoteAccessAgent>> shareAgents_;
  OperationQueue sharesLoad_;
  bool sharesLoaded_ = false;
  Lifetime life_;
};

}  // namespace ql
