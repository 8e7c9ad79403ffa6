#pragma once

#include "app/core/slot/slot_context.h"
#include "app/core/state/lifetime.h"
#include "app/core/sync/peer_candidates.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class Clock;
class FileHashCache;
class FileTrash;
class FolderIndex;
class NetworkInterfaceList;
class OneShotTimer;
class P2pSessionManager;
class SettingsStore;
struct ServerAddresses;

// The sync pass of one slot: its gates, the account's other devices reached
// in groups over the best route the slot knows (PeerCandidateStore), the
// index-based and walk-based syncs, the outcome as the state's sync status,
// the periodic timer and the watchdog, the peers' back-off; the server's
// advertised direct endpoints and their store; LAN discovery of the peers
// no route reached.
class SlotSyncPass {
 public:
  static constexpr qint64 kPeriodicSyncMs = 120'000;
  static constexpr qint64 kMinUnforcedGapMs = 20'000;
  static constexpr qint64 kSyncWatchdogMs = 900'000;
  static constexpr std::size_t kPeersAtOnce = 6;
  static constexpr int kVersionShortcutsInARow = 10;
  // Back-off of a peer after 1, 2, 3, 4, 5 and more passes in a row that
  // reached it by no route.
  static constexpr std::array<qint64, 5> kPeerBackoffSeconds{60, 120, 300, 600, 1200};
  static constexpr qint64 kLanDiscoverySpacingMs = 600'000;
  // What a LAN discovery probe names as the slot it wants: no real slot, and
  // not the account's token, which the probe would otherwise tell every host
  // of the network; every file server answers it with its own passport.
  static constexpr const char* kLanProbeSlotAddr = "__probe__";

  // What the slot was built with (FileServerControllerOptions).
  struct Options {
    const Clock* clock = nullptr;     // null: the system clock
    FileHashCache* hashes = nullptr;  // null: FileHashCache::instance()
    // The machine's interfaces (the server's local addresses); null: none.
    const NetworkInterfaceList* interfaces = nullptr;
    bool loopbackAsLan = false;
    std::chrono::milliseconds lanProbeLimit{600};
    QList<QSslCertificate> testCaCertificates;
  };

  // What only the controller knows.
  struct Hooks {
    // The running server advertises the given direct endpoints; false
    // while stopped (the sync knows the server only through this).
    std::function<bool(const QStringList&)> advertise;
    std::function<std::shared_ptr<FolderIndex>()> index;   // its index; null without one
    std::function<std::shared_ptr<FileTrash>()> trash;     // its trash; null while stopped
    std::function<bool(const std::string&)> rootConflict;  // the root overlaps another slot's
    std::function<std::vector<std::string>()> relayHosts;  // the relays, preferred first or not
    // The slot's peer-to-peer manager, made on first use; null without one.
    std::function<P2pSessionManager*()> p2p;
    // A current pass has ended (its own writes are no change of the folder).
    std::function<void()> passEnded;
  };

  SlotSyncPass(SlotContext context, Options options, Hooks hooks);
  ~SlotSyncPass();

  // One pass with the peers (the stored list when `peers` is empty), unless
  // one is under way, passes are held, or a gate stops it with a status.
  QCoro::Task<void> syncWithDevices(std::vector<std::string> peers, bool force);
  // Looks for the missed peers on this device's own /24 networks and, when
  // it finds one, notes its address and starts a forced pass. Runs at most
  // once at a time and once in 600 s; the pass starts it unawaited.
  QCoro::Task<void> discoverPeersOnLan(std::vector<std::string> missed, std::string token);

  // The given list when it has a key, else the one in memory when it has
  // one, else the stored one.
  static std::vector<std::string> effectivePeerSegs(const std::vector<std::string>& stored,
                                                    const std::vector<std::string>& given,
                                                    const std::vector<std::string>& inMemory);

  PeerCandidateStore& candidates() { return *candidates_; }
  const std::vector<std::string>& peerDevices() const { return peerDevices_; }
  bool inFlight() const { return syncInFlight_; }
  int peerMisses(const std::string& device) const;
  std::optional<qint64> peerBackoffUntil(const std::string& device) const;
  int foreignResponders() const { return foreignResponders_; }
  // Forgets the peers' misses, back-offs and version shortcuts (a rescan).
  void forgetPeerHistory();

  // A server is being made: nothing of it is advertised yet.
  void serverMade() { advertised_.clear(); }
  // Advertises the addresses in `X-QuilVPN-Direct`; a change of this
  // device's own addresses forgets the health of every route.
  void publishDirectEndpoints(const ServerAddresses& addresses);
  void startPeriodicSync();
  void stopTimers();

  // Asks every pass under way to stop and cuts its requests.
  void cancelPasses();
  // Cancels them and waits until each has ended, so that no pass writes
  // into the folder or its index file after a stop.
  QCoro::Task<void> endPasses();
  // While the returned handle lives no new pass starts: a stop or a reset
  // waits for the passes under way, and a wake or a kick in that wait would
  // otherwise start one under it. Safe to drop after the part went.
  std::shared_ptr<void> holdPasses();

 private:
  struct PassRun;
  struct PassSetup;
  struct PeerOutcome;
  struct PassTallies;

  const std::string& slotId() const { return context_.slotId; }
  const FileServerState& state() const { return context_.state.current(); }
  void publishChanges(const FileServerState::Changes& changes) { context_.state.publish(changes); }
  ErrorNotes& notes() { return *context_.notes; }
  TimerSource& timers() { return *context_.timers; }
  void detach(QCoro::Task<void> task, std::string what) { context_.detach(std::move(task), std::move(what)); }
  qint64 nowMs() const;

  ServerAddresses currentAddresses() const;
  void loadDirectEndpoints();
  void saveDirectEndpoints();
  void armPeriodicSync();
  bool backoffActive(const std::string& device) const;
  void peerMissed(const std::string& device);
  void peerReached(const std::string& device);
  void noteForeignResponder(const std::string& device, const std::string& expected, const std::string& actual);
  // The peer answered, but not as `expected`: a miss of this candidate
  // (false: try the next) or, through the relay, another device answering
  // for it, which settles `out` as skipped (true).
  bool settleWrongResponder(const PeerCandidate& candidate, bool relay, const std::string& expected,
                            const std::optional<std::string>& noted, PeerOutcome& out);
  std::vector<std::string> relayBasesFor(const std::string& device, const std::string& token) const;
  QCoro::Task<PeerOutcome> reachPeer(std::shared_ptr<const PassSetup> setup, std::string device);
  QCoro::Task<void> runPass(std::shared_ptr<const PassSetup> setup, PassTallies& tallies);
  void completePass(const PassSetup& setup, const PassTallies& tallies);
  std::string devKey(const char* prefix, const std::string& device);

  SlotContext context_;
  Options options_;
  Hooks hooks_;
  SettingsStore& repo_;

  std::unique_ptr<PeerCandidateStore> candidates_;
  QStringList advertised_;  // the running server's direct endpoints
  std::string lastSavedDirectEps_;
  std::vector<std::string> peerDevices_;
  bool syncInFlight_ = false;
  // Counts passes past the gates: a pass that stalled and ends late leaves
  // the flag, watchdog and status of a newer pass alone.
  std::uint64_t passGeneration_ = 0;
  // The passes under way (a stalled one may still run beside a newer one):
  // stop, the sync switch, an index reset and the controller's end cancel
  // them.
  std::vector<std::shared_ptr<PassRun>> passRuns_;
  // How many holds are out (a shared count, not a liveness check: a hold
  // may be dropped after the part went).
  std::shared_ptr<int> passHolds_ = std::make_shared<int>(0);
  std::optional<qint64> lastSyncStart_;
  std::unique_ptr<OneShotTimer> syncWatchdog_;
  std::unique_ptr<OneShotTimer> periodicSyncTimer_;
  int foreignResponders_ = 0;
  std::map<std::string, int> peerMisses_;
  std::map<std::string, qint64> peerBackoffUntil_;
  std::map<std::string, int> versionShortcuts_;
  bool lanDiscoveryRunning_ = false;
  std::optional<qint64> lastLanDiscovery_;
  Lifetime life_;
};

}  // namespace ql
