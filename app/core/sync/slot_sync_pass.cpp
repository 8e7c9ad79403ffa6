// The sync pass: gates, the peers reached in groups over their best routes,
// the index-based and walk-based syncs, the outcome; the slot's advertised
// direct endpoints and their store; LAN discovery of missed peers.
#include "app/core/sync/slot_sync_pass.h"

#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/p2p/p2p_session_manager.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/slot/server_addresses.h"
#include "app/core/state/clock.h"
#include "app/core/state/error_notes.h"
#include "app/core/state/timer_source.h"
#include "app/core/sync/folder_sync_service.h"
#include "app/core/sync/indexed_sync_service.h"
#include "app/core/sync/lan_peer_discovery.h"
#include "app/core/sync/sync_cancel.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "platform/network_interfaces.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QPromise>
#include <QUrl>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace ql {

// One pass under way, as the part sees it.
struct SlotSyncPass::PassRun {
  std::shared_ptr<SyncCancel> cancel = SyncCancel::make();
  // Closed on cancel: a request that hangs would hold the pass.
  std::vector<std::weak_ptr<WebDavDavClient>> clients;
  QPromise<void> done;  // finished when the pass has ended
};

struct SlotSyncPass::PassSetup {
  std::uint64_t generation = 0;
  bool force = false;
  std::string token;
  std::string rootPath;
  std::string username;
  std::string password;
  std::vector<std::string> peers;
  int startDirectHits = 0;
  std::map<PeerRoute, int> startHits;
  std::shared_ptr<FolderIndex> index;
  std::shared_ptr<FileTrash> trash;
  std::shared_ptr<PassRun> run;
  bool cancelled() const { return run->cancel->cancelled(); }
};

// What reaching one peer gave.
struct SlotSyncPass::PeerOutcome {
  std::string dev;
  bool optedOut = false;
  std::optional<GlobalPeer> peer;
  bool skipped = false;
  bool synced = false;
  std::optional<std::string> walkBase;
  bool foreign = false;  // another device (or one without identity) answered through the relay
  bool direct = false;   // reached over a route other than the relay
};

struct SlotSyncPass::PassTallies {
  int synced = 0;
  int indexPeers = 0;
  int walkPeers = 0;
  int uploaded = 0;
  int downloaded = 0;
  int deleted = 0;
  int conflicts = 0;
  int refused = 0;
  int failed = 0;
  int directFailures = 0;
  int foreign = 0;
  std::set<std::string> directSet;
  std::vector<std::string> offline;
  std::vector<std::string> errors;
  // The index sync ran with the join flag this pass read, and completed.
  bool joinSettled = false;
};

namespace {

// Callbacks with owning captures are made outside coroutines (GCC 12 may
// copy a closure bitwise around a coroutine frame).
WebDavDavClient::IdentityCallback identityInto(std::shared_ptr<std::optional<std::string>> noted) {
  return [noted](const QString& slot) { *noted = slot.trimmed().toStdString(); };
}

WebDavDavClient::DirectCallback directInto(LifeToken life, PeerCandidateStore* store, std::string device) {
  return [life, store, device](const QStringList& endpoints) {
    if (life.gone()) return;
    std::vector<std::string> list;
    for (const QString& e : endpoints) list.push_back(e.toStdString());
    store->noteDirectEndpoints(device, list);
  };
}

IndexedSyncService::Progress progressInto(LifeToken life, std::function<void(qint64, qint64)> publish) {
  return [life, publish](std::int64_t done, std::int64_t total) {
    if (life.alive()) publish(done, total);
  };
}

std::function<bool(const std::string&)> ignoredBy(std::shared_ptr<FolderIndex> index) {
  if (!index) return {};
  return [index](const std::string& rel) { return index->isIgnoredPath(rel); };
}

LanPeerDiscovery::Probe passportProbe(std::chrono::milliseconds limit) {
  return [limit](std::string endpoint) {
    return probeLanPassport(std::move(endpoint), SlotSyncPass::kLanProbeSlotAddr, limit);
  };
}

ClientExchange::Limits attemptLimits() {
  ClientExchange::Limits limits;
  limits.connect = std::chrono::seconds(15);
  limits.send = std::chrono::seconds(30);
  limits.read = std::chrono::seconds(60);
  limits.idle = std::chrono::seconds(60);
  return limits;
}

// The identity the file server at a candidate's base URL ("http://host:port/")
// gives before any credential; nullopt when it gives none.
QCoro::Task<std::optional<std::string>> identityProbe(const std::string& baseUrl) {
  std::string endpoint = baseUrl;
  if (endpoint.starts_with("http://")) endpoint.erase(0, 7);
  if (endpoint.ends_with('/')) endpoint.pop_back();
  const std::optional<std::string> passport =
      co_await probeLanPassport(std::move(endpoint), SlotSyncPass::kLanProbeSlotAddr, attemptLimits().connect);
  co_return passport;
}

}  // namespace

SlotSyncPass::SlotSyncPass(SlotContext context, Options options, Hooks hooks)
    : context_(std::move(context)),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      repo_(*context_.settings),
      candidates_(std::make_unique<PeerCandidateStore>(options_.clock)) {
  loadDirectEndpoints();
}

SlotSyncPass::~SlotSyncPass() {
  stopTimers();
  if (syncWatchdog_) syncWatchdog_->stop();
  cancelPasses();
}

void SlotSyncPass::forgetPeerHistory() {
  peerMisses_.clear();
  peerBackoffUntil_.clear();
  versionShortcuts_.clear();
}

// ---- Helpers ----

qint64 SlotSyncPass::nowMs() const { return (options_.clock ? *options_.clock : SystemClock::instance()).nowMs(); }

std::vector<std::string> SlotSyncPass::effectivePeerSegs(const std::vector<std::string>& stored,
                                                         const std::vector<std::string>& given,
                                                         const std::vector<std::string>& inMemory) {
  if (!given.empty()) return given;
  if (!inMemory.empty()) return inMemory;
  return stored;
}

int SlotSyncPass::peerMisses(const std::string& device) const {
  const auto it = peerMisses_.find(device);
  return it == peerMisses_.end() ? 0 : it->second;
}

std::optional<qint64> SlotSyncPass::peerBackoffUntil(const std::string& device) const {
  const auto it = peerBackoffUntil_.find(device);
  if (it == peerBackoffUntil_.end()) return std::nullopt;
  return it->second;
}

bool SlotSyncPass::backoffActive(const std::string& device) const {
  const auto until = peerBackoffUntil(device);
  return until && *until > nowMs();
}

void SlotSyncPass::peerMissed(const std::string& device) {
  const int n = peerMisses(device);
  peerMisses_[device] = n + 1;
  const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(n), kPeerBackoffSeconds.size() - 1);
  peerBackoffUntil_[device] = nowMs() + kPeerBackoffSeconds[step] * 1000;
}

void SlotSyncPass::peerReached(const std::string& device) {
  peerMisses_.erase(device);
  peerBackoffUntil_.erase(device);
}

void SlotSyncPass::noteForeignResponder(const std::string& device, const std::string& expected,
                                        const std::string& actual) {
  ++foreignResponders_;
  const std::string who = actual.empty() ? std::string("без паспорта (старая версия)") : actual;
  notes().note(
      "[fs][" + slotId() + "] сосед " + device + ": ожидали «" + expected + "», ответил «" + who + "» — пропущен",
      "FileServerController.syncWithDevices");
}

bool SlotSyncPass::settleWrongResponder(const PeerCandidate& c, bool relay, const std::string& expected,
                                        const std::optional<std::string>& noted, PeerOutcome& out) {
  // Nothing answered at all: the relay has no agent of the peer (it says 404
  // while this device's own agent is connected), so the peer is offline
  // there, not someone else answering for it; a direct address that answers
  // wrongly is just a miss of that address.
  if (!relay || !noted) {
    candidates_->noteFailure(out.dev, c);
    return false;
  }
  noteForeignResponder(out.dev, expected, *noted);
  out.skipped = true;
  out.foreign = true;
  return true;
}

std::string SlotSyncPass::devKey(const char* prefix, const std::string& device) {
  return repo_.scopedKeyFor(std::string(prefix) + device, slotId());
}

std::vector<std::string> SlotSyncPass::relayBasesFor(const std::string& device, const std::string& token) const {
  std::vector<std::string> hosts = hooks_.relayHosts();
  const std::string preferred = repo_.getFor(settings::kFsPreferredRelay, slotId());
  if (const auto it = std::find(hosts.begin(), hosts.end(), preferred); !preferred.empty() && it != hosts.end()) {
    std::rotate(hosts.begin(), it, it + 1);
  }
  const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(token)).toStdString();
  std::vector<std::string> bases;
  for (const auto& h : hosts) bases.push_back("https://" + h + "/fs/" + encoded + "/" + device + "/");
  return bases;
}

// ---- Direct endpoints ----

ServerAddresses SlotSyncPass::currentAddresses() const {
  if (!options_.interfaces || !state().running) return {};
  return enumerateAddresses(*options_.interfaces, state().boundPort, options_.loopbackAsLan);
}

void SlotSyncPass::publishDirectEndpoints(const ServerAddresses& addresses) {
  QStringList list;
  for (const auto& lan : addresses.lan) {
    const QUrl url(QString::fromStdString(lan), QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && url.port() > 0) list << url.authority();
  }
  for (const auto& t : addresses.tunnel) list << QString::fromStdString(t);
  if (list == advertised_) return;
  if (!hooks_.advertise(list)) return;  // no server
  advertised_ = list;
  candidates_->noteNetworkChanged();
}

void SlotSyncPass::loadDirectEndpoints() {
  const std::string text = repo_.getFor(settings::kFsDirectEps, slotId()).value_or("");
  lastSavedDirectEps_ = text;
  candidates_->importEndpoints(PeerCandidateStore::decodeEndpoints(text));
}

void SlotSyncPass::saveDirectEndpoints() {
  const std::string text = PeerCandidateStore::encodeEndpoints(candidates_->exportEndpoints());
  if (text == lastSavedDirectEps_) return;
  lastSavedDirectEps_ = text;
  // Not awaited: the next save carries the newest lists anyway.
  (void)repo_.setFor(settings::kFsDirectEps, slotId(),
                     text.empty() ? std::optional<std::string>() : std::optional<std::string>(text));
}

// ---- Timers ----

void SlotSyncPass::startPeriodicSync() {
  if (periodicSyncTimer_) periodicSyncTimer_->stop();
  periodicSyncTimer_ = timers().makeTimer();
  armPeriodicSync();
}

void SlotSyncPass::armPeriodicSync() {
  if (!periodicSyncTimer_) return;
  periodicSyncTimer_->start(kPeriodicSyncMs, [this] {
    armPeriodicSync();
    detach(syncWithDevices({}, false), "FileServerController.syncWithDevices");
  });
}

void SlotSyncPass::stopTimers() {
  if (periodicSyncTimer_) periodicSyncTimer_->stop();
  periodicSyncTimer_.reset();
}

// ---- The pass ----

QCoro::Task<void> SlotSyncPass::syncWithDevices(std::vector<std::string> peers, bool force) {
  LifeToken life = life_.token();
  if (!peers.empty()) {
    peerDevices_ = peers;
    (void)repo_.setFor(settings::kFsPeerDevices, slotId(), peers);  // not awaited
  }
  peerDevices_ = effectivePeerSegs(repo_.getFor(settings::kFsPeerDevices, slotId()), peers, peerDevices_);

  // Gates.
  if (syncInFlight_ || *passHolds_ > 0) co_return;
  const FileServerState s = state();
  if (!s.syncEnabled || !s.running) co_return;
  const auto stopWith = [this](SyncInfoKind kind) { publishChanges({.syncInfo = SyncInfo::of(kind)}); };
  if (const std::shared_ptr<FolderIndex> index = hooks_.index(); index && index->contentsVanished()) {
    stopWith(SyncInfoKind::folderContentsVanished);
    co_return;
  }
  if (hooks_.rootConflict(s.config.rootPath)) {
    stopWith(SyncInfoKind::folderSharedWithOtherAccount);
    co_return;
  }
  if (s.deviceKey.empty()) {
    stopWith(SyncInfoKind::deviceNotRecognized);
    co_return;
  }
  if (!s.config.remoteEnabled) {
    stopWith(SyncInfoKind::needRemoteAccess);
    co_return;
  }
  if (!force && lastSyncStart_ && nowMs() - *lastSyncStart_ < kMinUnforcedGapMs) co_return;
  const std::string token = s.remoteToken();
  if (token.empty() || s.config.rootPath.empty()) {
    stopWith(SyncInfoKind::preparing);
    co_return;
  }
  std::vector<std::string> list;
  for (const auto& p : peerDevices_) {
    if (!p.empty() && p != s.deviceKey && std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  }
  if (list.empty()) {
    stopWith(SyncInfoKind::noOtherDevices);
    co_return;
  }

  // Set-up.
  auto setup = std::make_shared<PassSetup>();
  setup->generation = ++passGeneration_;
  setup->force = force;
  setup->token = token;
  setup->rootPath = s.config.rootPath;
  setup->username = s.config.username;
  setup->password = s.config.password;
  setup->peers = std::move(list);
  setup->index = hooks_.index();
  setup->trash = hooks_.trash();
  syncInFlight_ = true;
  foreignResponders_ = 0;
  lastSyncStart_ = nowMs();
  publishDirectEndpoints(currentAddresses());
  setup->startDirectHits = candidates_->directHits();
  setup->startHits = candidates_->hitCounts();
  if (syncWatchdog_) syncWatchdog_->stop();
  syncWatchdog_ = timers().makeTimer();
  const std::uint64_t generation = setup->generation;
  syncWatchdog_->start(kSyncWatchdogMs, [this, generation] {
    // The pass runs on; a new one may start, and the late one's end leaves
    // it alone.
    if (generation != passGeneration_ || !syncInFlight_) return;
    syncInFlight_ = false;
    publishChanges({.syncing = false, .syncInfo = SyncInfo::of(SyncInfoKind::stalled)});
  });
  publishChanges({.syncing = true, .syncDoneBytes = 0, .syncTotalBytes = 0});

  setup->run = std::make_shared<PassRun>();
  setup->run->done.start();
  passRuns_.push_back(setup->run);
  PassTallies tallies;
  std::exception_ptr error;
  try {
    co_await runPass(setup, tallies);
  } catch (...) {
    error = std::current_exception();
  }
  if (life.alive()) {
    completePass(*setup, tallies);
    std::erase(passRuns_, setup->run);
  }
  setup->run->done.finish();
  if (error) std::rethrow_exception(error);
}

void SlotSyncPass::cancelPasses() {
  for (const auto& run : passRuns_) {
    run->cancel->cancel();
    for (const auto& weak : run->clients) {
      if (const auto client = weak.lock()) client->close();
    }
  }
}

std::shared_ptr<void> SlotSyncPass::holdPasses() {
  ++*passHolds_;
  return std::shared_ptr<void>(nullptr, [holds = passHolds_](void*) { --*holds; });
}

QCoro::Task<void> SlotSyncPass::endPasses() {
  const std::vector<std::shared_ptr<PassRun>> runs = passRuns_;
  cancelPasses();
  for (const auto& run : runs) {
    QFuture<void> done = run->done.future();
    co_await done;
  }
}

QCoro::Task<SlotSyncPass::PeerOutcome> SlotSyncPass::reachPeer(std::shared_ptr<const PassSetup> setup,
                                                               std::string dev) {
  LifeToken life = life_.token();
  PeerOutcome out;
  out.dev = dev;
  if (!setup->force && backoffActive(dev)) {
    out.skipped = true;
    co_return out;
  }
  const std::string expected = setup->token + "/" + dev;
  // A peer with no route but the relay gets a peer-to-peer bridge made in the
  // background; a later attempt finds it among the candidates.
  if (candidates_->pausedPasses() == 0) {
    const std::vector<PeerCandidate> own = candidates_->candidatesFor(dev, {});
    if (std::none_of(own.begin(), own.end(), [](const PeerCandidate& c) { return c.route != PeerRoute::relay; })) {
      if (P2pSessionManager* p2p = hooks_.p2p()) {
        detach([](P2pSessionManager* p2p, std::string dev) -> QCoro::Task<void> { co_await p2p->ensureBridge(dev); }(
                                                               p2p, dev),
               "P2pSessionManager.ensureBridge");
      }
    }
  }
  const std::vector<PeerCandidate> candidates = candidates_->candidatesFor(dev, relayBasesFor(dev, setup->token));
  WebDavDavClient::Options clientOptions;
  clientOptions.limits = attemptLimits();
  clientOptions.testCaCertificates = options_.testCaCertificates;
  if (options_.interfaces) {
    // Not owned: the interface list outlives the controller.
    clientOptions.localAddresses =
        std::shared_ptr<const NetworkInterfaceList>(std::shared_ptr<void>(), options_.interfaces);
  }
  const WebDavDavClient::DirectCallback onDirect = directInto(life, candidates_.get(), dev);
  for (const PeerCandidate& c : candidates) {
    if (life.gone() || setup->cancelled()) co_return out;
    const bool relay = c.route == PeerRoute::relay;
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Anything may answer at a LAN or tunnel address, another account's
    // device that took the address over among them: the account password
    // (also the transfer cipher's key) goes only to a server that said,
    // before any credential, that it is the expected device. The relay
    // routes by device itself, and a bridge leads to the peer its session
    // was signalled with.
    if (c.route == PeerRoute::direct || c.route == PeerRoute::tunnel) {
      const std::optional<std::string> passport = co_await identityProbe(c.baseUrl);
      if (life.gone() || setup->cancelled()) co_return out;
      if (passport != expected) {
        candidates_->noteFailure(dev, c);
        continue;
      }
    }
    auto client = std::make_shared<WebDavDavClient>(
        QString::fromStdString(setup->username), QString::fromStdString(setup->password), true, false,
        relay ? QString() : QString::fromStdString(expected), clientOptions);
    setup->run->clients.push_back(client);
    auto noted = std::make_shared<std::optional<std::string>>();
    const WebDavDavClient::IdentityCallback onIdentity = identityInto(noted);
    const QString base = QString::fromStdString(c.baseUrl);
    bool nextCandidate = false;
    bool versionAnswered = false;
    try {
      // Version shortcut: an unchanged peer and an unchanged folder here
      // settle with one small request.
      if (!setup->force && setup->index) {
        if (versionShortcuts_[dev] >= kVersionShortcutsInARow) {
          versionShortcuts_[dev] = 0;
        } else {
          const auto rver = repo_.getInt(devKey("fs_sync_rver_", dev));
          const auto lver = repo_.getInt(devKey("fs_sync_lver_", dev));
          if (rver && lver && *lver == setup->index->version()) {
            const auto v = co_await client->fetchIndexVersion(base, onDirect, onIdentity);
            if (life.gone()) co_return out;
            if (!*noted || **noted != expected) {
              client->close();
              if (settleWrongResponder(c, relay, expected, *noted, out)) co_return out;
              continue;
            }
            candidates_->noteSuccess(dev, c, stopwatch.elapsed(), false);
            versionAnswered = true;
            if (v && *v == *rver) {
              candidates_->noteSuccess(dev, c);
              out.direct = !relay;
              ++versionShortcuts_[dev];
              client->close();
              out.skipped = true;
              out.synced = true;
              co_return out;
            }
          }
        }
      }
      std::optional<RemoteIndex> index = co_await client->fetchIndex(base, onDirect, onIdentity);
      if (life.gone()) co_return out;
      if (*noted && **noted == expected) {
        if (index) {
          candidates_->noteSuccess(dev, c, stopwatch.elapsed(), true);
          out.direct = !relay;
          client->setTransferEncryption(index->enc);
          out.peer = GlobalPeer{dev, std::move(*index), client, base};
          co_return out;
        }
        client->close();
        // A peer that has just answered the version request keeps an index:
        // a 404 for the index itself means it went away in between (the
        // relay's answer for a missing agent). Walking it would undo
        // deletions that have not spread yet and overwrite by time stamp.
        if (relay && !versionAnswered) {
          if (!out.walkBase) out.walkBase = c.baseUrl;
        } else {
          candidates_->noteFailure(dev, c);
        }
        continue;
      }
      client->close();
      if (settleWrongResponder(c, relay, expected, *noted, out)) co_return out;
      continue;
    } catch (const WebDavException& e) {
      client->close();
      if (e.status() == 403) {
        out.optedOut = true;
        co_return out;
      }
      nextCandidate = true;
    } catch (...) {
      client->close();
      nextCandidate = true;
    }
    if (nextCandidate && life.alive()) candidates_->noteFailure(dev, c);
  }
  co_return out;
}

QCoro::Task<void> SlotSyncPass::runPass(std::shared_ptr<const PassSetup> setup, PassTallies& t) {
  LifeToken life = life_.token();
  std::vector<PeerOutcome> outcomes;
  if (setup->index) {
    for (std::size_t i = 0; i < setup->peers.size(); i += kPeersAtOnce) {
      std::vector<QCoro::Task<PeerOutcome>> group;
      const std::size_t end = std::min(setup->peers.size(), i + kPeersAtOnce);
      for (std::size_t j = i; j < end; ++j) group.push_back(reachPeer(setup, setup->peers[j]));
      for (auto& task : group) outcomes.push_back(co_await task);
      life.ensure();
    }
  }
  for (const auto& o : outcomes) {
    if (o.direct) t.directSet.insert(o.dev);
    if (o.foreign) ++t.foreign;
  }

  // Indexed phase: every peer that sent its index at once.
  std::vector<GlobalPeer> indexPeers;
  for (const auto& o : outcomes) {
    if (o.peer) indexPeers.push_back(*o.peer);
  }
  if (!indexPeers.empty() && setup->index && !setup->cancelled()) {
    try {
      const std::int64_t lv = setup->index->version();
      IndexedSyncService::Options o;
      o.hashes = options_.hashes;
      o.clock = options_.clock;
      o.cancel = setup->run->cancel;
      const bool joinPending = repo_.getFor(settings::kFsJoinPending, slotId());
      IndexedSyncService service(joinPending, setup->index, setup->trash, o);
      const std::uint64_t generation = setup->generation;
      const IndexedSyncService::Progress progress = progressInto(life, [this, generation](qint64 done, qint64 total) {
        if (generation == passGeneration_) publishChanges({.syncDoneBytes = done, .syncTotalBytes = total});
      });
      const IndexedSyncResult r =
          co_await service.syncGlobal(QString::fromStdString(setup->rootPath), progress, indexPeers);
      life.ensure();
      // The marks let the next unforced pass settle a peer by its version
      // alone: only a clean exchange sets them, so a file that failed is
      // tried again.
      for (const auto& p : indexPeers) {
        const auto failures = r.failuresByDevice.find(p.device);
        if (r.cancelled || (failures != r.failuresByDevice.end() && failures->second > 0)) continue;
        (void)repo_.setInt(devKey("fs_sync_rver_", p.device), p.index.version);  // not awaited
        (void)repo_.setInt(devKey("fs_sync_lver_", p.device), lv);
      }
      t.joinSettled = joinPending && !r.cancelled;
      t.indexPeers = static_cast<int>(indexPeers.size());
      t.downloaded = r.downloaded;
      t.deleted = r.deleted;
      t.conflicts = r.conflicts;
      t.failed = r.failed;
      for (const auto& [device, failures] : r.failuresByDevice) {
        if (t.directSet.contains(device)) t.directFailures += failures;
      }
      t.errors = r.errors;
    } catch (...) {
      t.indexPeers = t.downloaded = t.deleted = t.conflicts = t.failed = t.directFailures = 0;
    }
    for (auto& p : indexPeers) p.client->close();
    life.ensure();
  }

  // Walks, refusals and peers no route reached.
  t.synced = t.indexPeers;
  for (const auto& o : outcomes) {
    if (o.peer) {
      peerReached(o.dev);
    } else if (o.skipped) {
      if (o.synced) {
        ++t.synced;
        peerReached(o.dev);
      }
    } else if (o.optedOut) {
      ++t.refused;
      peerReached(o.dev);
    } else if (setup->cancelled()) {
      // The user's stop or sync switch ended the pass: that says nothing
      // of the peer, so it earns no back-off.
    } else if (o.walkBase) {
      bool walked = false;
      try {
        std::set<std::string> manifest;
        for (auto& p : repo_.getStringList(devKey("fs_sync_manifest_", o.dev)).value_or(StringList{})) {
          manifest.insert(std::move(p));
        }
        FolderSyncService::Options w;
        w.hashes = options_.hashes;
        w.client.testCaCertificates = options_.testCaCertificates;
        w.ignored = ignoredBy(setup->index);
        w.cancel = setup->run->cancel;
        FolderSyncService walk(w);
        const SyncResult r = co_await walk.syncFolder(
            std::move(manifest), QString::fromStdString(setup->rootPath), QString::fromStdString(setup->password),
            QString::fromStdString(*o.walkBase), setup->trash, QString::fromStdString(setup->username));
        life.ensure();
        if (r.refused) {
          ++t.refused;
          walked = true;
        } else if (r.ok) {
          ++t.synced;
          ++t.walkPeers;
          t.uploaded += r.uploaded;
          t.downloaded += r.downloaded;
          t.deleted += r.deleted;
          co_await repo_.setStringList(devKey("fs_sync_manifest_", o.dev),
                                       StringList(r.manifest.begin(), r.manifest.end()));
          life.ensure();
          walked = true;
        }
      } catch (...) {
        life.ensure();
        walked = false;
      }
      if (walked) {
        peerReached(o.dev);
      } else if (!setup->cancelled()) {
        peerMissed(o.dev);
      }
    } else {
      peerMissed(o.dev);
      t.offline.push_back(o.dev);
    }
  }
}

void SlotSyncPass::completePass(const PassSetup& setup, const PassTallies& t) {
  saveDirectEndpoints();
  const bool current = setup.generation == passGeneration_;
  if (current) {
    if (syncWatchdog_) syncWatchdog_->stop();
    syncWatchdog_.reset();
    syncInFlight_ = false;
    // The pass's last writes may still wait in the watcher's queue.
    hooks_.passEnded();
  }
  // Only the pass whose index sync kept local files for the join may end
  // it: one that began before the flag was set, or settled by versions
  // alone, kept nothing.
  if (t.joinSettled && repo_.getFor(settings::kFsJoinPending, slotId())) {
    (void)repo_.setFor(settings::kFsJoinPending, slotId(), false);  // not awaited
  }
  candidates_->notePassResult(t.directFailures, !t.directSet.empty());
  const bool paused = candidates_->pausedPasses() > 0;
  SyncInfo info;
  if (t.synced >= 1) {
    info.kind = SyncInfoKind::done;
    info.devices = t.synced;
    info.uploaded = t.uploaded;
    info.downloaded = t.downloaded;
    info.deleted = t.deleted;
    info.indexPeers = t.indexPeers;
    info.walkPeers = t.walkPeers;
    info.conflicts = t.conflicts;
    info.refused = t.refused;
    info.failed = t.failed;
    info.directHits = candidates_->directHits() - setup.startDirectHits;
    const auto gain = [&](PeerRoute route) {
      const auto it = setup.startHits.find(route);
      return candidates_->hits(route) - (it == setup.startHits.end() ? 0 : it->second);
    };
    info.lanHits = gain(PeerRoute::direct);
    info.tunnelHits = gain(PeerRoute::tunnel);
    info.bridgeHits = gain(PeerRoute::bridge);
    info.directPaused = paused;
  } else {
    const int n = static_cast<int>(setup.peers.size()) - t.foreign;
    if (n <= 0) {
      info.kind = SyncInfoKind::noOtherDevices;
    } else if (t.refused >= 1 && t.refused == n) {
      info.kind = SyncInfoKind::allRefused;
      info.refused = t.refused;
    } else if (t.refused == 0) {
      info.kind = SyncInfoKind::allOffline;
      info.offline = n;
    } else {
      info.kind = SyncInfoKind::offlineAndRefused;
      info.refused = t.refused;
      info.offline = n - t.refused;
    }
  }
  // A pass that stalled and ends after a newer one started leaves the newer
  // one's status alone.
  if (current) {
    publishChanges({.directPaused = paused,
                    .syncing = false,
                    .syncDoneBytes = 0,
                    .syncErrors = t.errors,
                    .syncTotalBytes = 0,
                    .syncInfo = info});
  }
  if (!t.offline.empty()) {
    detach(discoverPeersOnLan(t.offline, setup.token), "FileServerController.discoverPeersOnLan");
  }
}

// ---- LAN discovery ----

QCoro::Task<void> SlotSyncPass::discoverPeersOnLan(std::vector<std::string> missed, std::string token) {
  if (lanDiscoveryRunning_ || missed.empty() || token.empty() || candidates_->pausedPasses() > 0 ||
      (lastLanDiscovery_ && nowMs() - *lastLanDiscovery_ < kLanDiscoverySpacingMs) || !state().running) {
    co_return;
  }
  LifeToken life = life_.token();
  lanDiscoveryRunning_ = true;
  lastLanDiscovery_ = nowMs();
  try {
    std::vector<std::string> hosts;
    for (const auto& lan : currentAddresses().lan) {
      const QUrl url(QString::fromStdString(lan), QUrl::StrictMode);
      if (url.isValid() && !url.host().isEmpty()) hosts.push_back(url.host().toStdString());
    }
    if (!hosts.empty()) {
      std::vector<int> ports;
      for (const auto& [peer, endpoints] : candidates_->exportEndpoints()) {
        for (const auto& e : endpoints) {
          const auto colon = e.rfind(':');
          if (colon == std::string::npos) continue;
          bool ok = false;
          const int port = QString::fromStdString(e.substr(colon + 1)).toInt(&ok);
          if (ok && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
        }
      }
      if (std::find(ports.begin(), ports.end(), state().boundPort) == ports.end()) ports.push_back(state().boundPort);
      std::set<std::string> wanted;
      for (const auto& dev : missed) wanted.insert(token + "/" + dev);
      LanPeerDiscovery discovery(passportProbe(options_.lanProbeLimit));
      const auto found = co_await discovery.find(LanPeerDiscovery::targetsFor(hosts, ports), wanted);
      if (life.alive() && !found.empty()) {
        for (const auto& [passport, endpoint] : found) {
          const std::string dev = passport.substr(passport.rfind('/') + 1);
          if (dev.empty()) continue;
          candidates_->noteDiscoveredEndpoint(dev, endpoint);
          peerReached(dev);
        }
        saveDirectEndpoints();
        detach(syncWithDevices(peerDevices_, true), "FileServerController.syncWithDevices");
      }
    }
  } catch (...) {
    // Discovery is best effort; the next pass that misses a peer tries again.
  }
  if (life.alive()) lanDiscoveryRunning_ = false;
}

}  // namespace ql
