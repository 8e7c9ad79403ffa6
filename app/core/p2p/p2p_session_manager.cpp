/*
 * Keeps one WebRTC session per peer and offers it to the rest of the program as a local bridge
 * address. `ensureBridge` obtains the ICE list through the relay, then the side with the smaller
 * key offers and the other side just sends an invitation; relay answers come back through
 * `onSignal`. Each side serves the channel the peer opened and bridges over its own. Work is done
 * in coroutines that share `peers_`, so after a wait they test the life token and look the entry
 * up again. A drop empties the entry first and stops the old pieces afterwards.
 */
#include "app/core/p2p/p2p_session_manager.h"

#include "app/core/p2p/p2p_log.h"
#include "app/core/p2p/peer_bridge.h"
#include "app/core/p2p/webrtc_peer_link.h"
#include "app/core/p2p/webrtc_session.h"
#include "app/core/state/detached.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <stdexcept>
#include <utility>

namespace ql {

namespace {

// A missing key and a value that is not a string both give an empty text, which the callers treat
// as no kind or no peer.
std::string textOf(const OrderedJson& signal, const char* key) {
  const auto it = signal.find(key);
  if (it == signal.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

void log(const std::string& line) { qCInfo(lcP2p).noquote() << QString::fromStdString("[p2p] " + line); }

// Stops what a dropped peer held, in order; the manager may be gone by now.
QCoro::Task<void> retire(std::shared_ptr<PeerBridgeClient> client, std::shared_ptr<PeerBridgeResponder> responder,
                         std::shared_ptr<WebRtcSession> session) {
  // Each step has its own `try`, so a failure to stop the client still lets the responder stop and
  // the session close. The pointers are held by value, which keeps the objects alive until the
  // last wait ends.
  if (client) {
    try {
      co_await client->stop();
    } catch (...) {
      // The peer is gone; what stopping it left is freed with it.
    }
  }
  if (responder) {
    try {
      co_await responder->stop();
    } catch (...) {
      // The peer is gone; what stopping it left is freed with it.
    }
  }
  if (session) {
    try {
      co_await session->close();
    } catch (...) {
      // The peer is gone; what closing it left is freed with it.
    }
  }
}

}  // namespace

// One request for the ICE list, shared by the callers that arrive while it is open. An empty
// `result` after `done` means that no list came.
struct P2pSessionManager::PendingIce {
  std::vector<std::shared_ptr<Wakeup>> waiters;
  std::optional<std::vector<OrderedJson>> result;
  std::unique_ptr<OneShotTimer> timer;
  bool done = false;

  void complete(std::optional<std::vector<OrderedJson>> list) {
    // The first outcome wins, be it the answer or the timeout; a later one changes nothing.
    if (done) return;
    done = true;
    result = std::move(list);
    if (timer) timer->stop();
    // The list is moved out before the loop, so nothing a woken caller does can alter it while it
    // is walked.
    for (auto& w : std::exchange(waiters, {})) w->fire(1);
  }
};

P2pSessionManager::P2pSessionManager(P2pSessionManagerParams params) : params_(std::move(params)) {
  if (!params_.timers) params_.timers = &QtTimerSource::instance();
  if (!params_.clock) params_.clock = &SteadyClock::instance();
}

P2pSessionManager::~P2pSessionManager() {
  // Ending the life comes first: whatever wakes up from here on finds the token gone and leaves
  // the members alone. Then the ICE waiters are cancelled, and the sessions are handed to detached
  // tasks that own them and need no manager.
  life_.end();
  waits_.cancelAll();
  for (auto& [key, p] : peers_) {
    if (p.client || p.responder || p.session) {
      runDetached(retire(std::move(p.client), std::move(p.responder), std::move(p.session)),
                  "P2pSessionManager.retire");
    }
  }
}

// With `iceOffSince_` at 1000 this is false until the clock reads 1000 + `kIceOffMs` and true from
// that moment on. The field is not cleared here; the next ICE list does that.
bool P2pSessionManager::available() const { return !(iceOffSince_ && now() - *iceOffSince_ < kIceOffMs); }

std::optional<P2pSessionManager::PeerView> P2pSessionManager::peer(const std::string& key) const {
  const auto it = peers_.find(key);
  if (it == peers_.end()) return std::nullopt;
  const Peer& p = it->second;
  return PeerView{p.session != nullptr, p.responder != nullptr, p.bridgeAddress, p.cooldownUntil, p.busy};
}

// Returns the bridge address, or none when there is no bridge to be had now. None is not always a
// failure: after an invitation the peer makes the offer and the bridge appears later, by way of
// `acceptOffer`.
QCoro::Task<std::optional<std::string>> P2pSessionManager::ensureBridge(std::string peer) {
  LifeToken life = life_.token();
  if (!available() || peer.empty() || peer == selfKey_) co_return std::nullopt;
  // Whether the entry as it stands settles the call.
  const auto settled = [this, &peer]() -> std::optional<std::optional<std::string>> {
    const auto it = peers_.find(peer);
    if (it == peers_.end()) return std::nullopt;
    const Peer& p = it->second;
    if (p.bridgeAddress) return p.bridgeAddress;
    if ((p.cooldownUntil && *p.cooldownUntil > now()) || p.busy) return std::optional<std::string>();
    return std::nullopt;
  };
  if (auto answer = settled()) co_return *answer;

  const std::optional<std::vector<OrderedJson>> ice = co_await ensureIceServers();
  if (life.gone() || !ice) co_return std::nullopt;
  // The wait for the ICE list let other signals in.
  if (auto answer = settled()) co_return *answer;
  // No wait lies between the second check and this line, so two calls for the same peer cannot
  // both get past it.
  peers_[peer].busy = true;
  const auto notBusy = [this, &peer] {
    if (const auto it = peers_.find(peer); it != peers_.end()) it->second.busy = false;
  };

  // Both sides compare the same two keys, so just one of them offers. With own key "b" and peer
  // "a" this side invites; "a" receives the invitation, finds its key smaller and makes the offer.
  if (selfKey_ > peer) {
    params_.sendSignal(OrderedJson{{"kind", "invite"}, {"to", peer}});
    notBusy();
    co_return std::nullopt;
  }

  // A session this side did not offer (the peer should never offer to the
  // smaller key) makes way for the new one.
  if (peers_[peer].session) {
    // The pieces are moved out, so the entry is free for the new session while the old one is
    // still closing. There is no bridge address to reset, as `settled` would have returned it.
    Peer& p = peers_[peer];
    runDetached(retire(std::exchange(p.client, nullptr), std::exchange(p.responder, nullptr),
                       std::exchange(p.session, nullptr)),
                "P2pSessionManager.retire");
  }
  auto session = newSession(peer, *ice);
  // Stored before `start`, because the peer's answer and ICE candidates are matched to a session
  // through this entry and may come in during the waits below.
  peers_[peer].session = session;
  std::optional<std::string> address;
  std::string error;
  try {
    co_await session->start();
    if (life.gone()) co_return std::nullopt;
    // `false`, because this function waits for its own channel itself; the watcher is needed just
    // for the channel the peer opens.
    watchChannels(peer, session, false);
    auto link = co_await session->ownChannel(*params_.timers, params_.channelWaitMs);
    if (life.gone()) co_return std::nullopt;
    const auto it = peers_.find(peer);
    // During the wait the entry may have been dropped or given another session. A link of the old
    // session must not become its bridge, so this joins the failure path.
    if (it == peers_.end() || it->second.session != session) throw std::runtime_error("сессия снята");
    address = openBridge(peer, std::move(link));
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (life.gone()) co_return std::nullopt;
  notBusy();
  if (!address) {
    log(peer + ": соединение не встало — " + error);
    // The cooldown makes `ensureBridge` answer none at once for a while, so an unreachable peer
    // does not cost a full connection attempt on every call.
    co_await dropPeer(peer, true);
    co_return std::nullopt;
  }
  co_return address;
}

// Gives a list younger than `kIceFreshMs` straight away and otherwise joins the open request or
// sends a new one. None means the question could not be sent, timed out or was cancelled.
QCoro::Task<std::optional<std::vector<OrderedJson>>> P2pSessionManager::ensureIceServers() {
  if (iceServers_ && iceFetchedAt_ && now() - *iceFetchedAt_ < kIceFreshMs) co_return iceServers_;
  std::shared_ptr<PendingIce> request = pendingIce_;
  if (!request) {
    // A question that was not sent leaves no pending request and does not switch the feature off,
    // so the next call tries again.
    if (!params_.sendSignal || !params_.sendSignal(OrderedJson{{"kind", "turn"}})) co_return std::nullopt;
    // An answer handed back at once (no relay in between) is already here.
    if (iceServers_ && iceFetchedAt_ && now() - *iceFetchedAt_ < kIceFreshMs) co_return iceServers_;
    request = std::make_shared<PendingIce>();
    pendingIce_ = request;
    request->timer = params_.timers->makeTimer();
    LifeToken life = life_.token();
    // The request owns the timer and the timer owns this callback; a strong pointer here would
    // close a circle and keep the request alive.
    std::weak_ptr<PendingIce> weak = request;
    request->timer->start(kIceAnswerMs, [this, life, weak] {
      if (life.gone()) return;
      if (auto r = weak.lock()) onIceTimeout(r);
    });
  }
  // A finished request has already fired its waiters, so one added now would not be woken by it.
  if (request->done) co_return request->result;
  auto wake = waits_.make();
  request->waiters.push_back(wake);
  // Only the request is touched after the wait: the manager may be gone.
  const int reason = co_await wake->untilFired();
  if (reason == Wakeup::kCancelled) co_return std::nullopt;
  co_return request->result;
}

void P2pSessionManager::onIceTimeout(const std::shared_ptr<PendingIce>& request) {
  // The request may have been answered, or replaced by a newer one, before this ran; its timeout
  // must not switch off a relay that did answer.
  if (pendingIce_ != request) return;
  pendingIce_.reset();
  iceOffSince_ = now();
  log("релей не ответил про ICE — P2P отключён на 30 мин");
  request->complete(std::nullopt);
}

std::shared_ptr<WebRtcSession> P2pSessionManager::newSession(const std::string& peer,
                                                             std::vector<OrderedJson> iceServers) {
  LifeToken life = life_.token();
  // Holds its own copy of the send function and the life token, so a session that outlives the
  // manager gets `false` instead of reaching into freed members.
  auto send = [life, send = params_.sendSignal](const OrderedJson& signal) {
    return life.alive() && send && send(signal);
  };
  auto session = WebRtcSession::create(std::move(iceServers), peer, std::move(send), params_.network);
  // The session keeps the handler below, so capturing it strongly would stop it from ever being
  // freed.
  std::weak_ptr<WebRtcSession> weak = session;
  // A session that ends on its own (the peer closed, ICE failed) takes its
  // bridge with it: a dead address must not stay a route.
  session->onClosed([this, life, weak, peer] {
    // Queued instead of run in place, so the session is not dropped from inside its own callback.
    // Both life and entry are tested when the queued call runs, not when it is posted.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, life, weak, peer] {
          if (life.gone()) return;
          const auto it = peers_.find(peer);
          const auto session = weak.lock();
          // A session that was already replaced may report its end late; without the comparison it
          // would take down its successor's bridge.
          if (it == peers_.end() || !session || it->second.session != session) return;
          log(peer + ": сессия закрылась — мост снят");
          runDetached(dropPeer(peer, false), "P2pSessionManager.dropPeer");
        },
        Qt::QueuedConnection);
  });
  return session;
}

std::string P2pSessionManager::openBridge(const std::string& peer, std::shared_ptr<WebRtcPeerLink> link) {
  auto client = std::make_shared<PeerBridgeClient>(std::move(link));
  const QUrl base(client->start());
  const std::string address = base.host().toStdString() + ":" + std::to_string(base.port());
  Peer& p = peers_[peer];
  p.client = std::move(client);
  p.bridgeAddress = address;
  if (params_.noteBridge) params_.noteBridge(peer, address);
  log(peer + ": мост поднят на " + address);
  return address;
}

void P2pSessionManager::serve(const std::string& peer, const std::shared_ptr<WebRtcSession>& session,
                              std::shared_ptr<WebRtcPeerLink> link) {
  const auto it = peers_.find(peer);
  // The channel may arrive after its session was dropped or replaced, and an entry has room for
  // one responder; in these cases the link is let go.
  if (it == peers_.end() || it->second.session != session || it->second.responder) return;
  auto responder = std::make_shared<PeerBridgeResponder>(std::move(link), params_.server);
  responder->start();
  it->second.responder = std::move(responder);
}

// Waits for the peer's channel in a detached task and, with `openOwn`, for this side's own channel
// in a second one. The accepting side passes `true`; the offering side handles its own channel in
// `ensureBridge`.
void P2pSessionManager::watchChannels(const std::string& peer, std::shared_ptr<WebRtcSession> session, bool openOwn) {
  LifeToken life = life_.token();
  TimerSource* timers = params_.timers;
  const qint64 waitMs = params_.channelWaitMs;
  // The lambda is a temporary that is gone while its coroutine still waits. Everything is
  // therefore passed as parameters, which are copied into the coroutine, and not captured. `self`
  // is used after the life check alone.
  runDetached(
      [](P2pSessionManager* self, LifeToken life, TimerSource* timers, std::string peer,
         std::shared_ptr<WebRtcSession> session, qint64 waitMs) -> QCoro::Task<void> {
        std::shared_ptr<WebRtcPeerLink> link;
        try {
          link = co_await session->remoteChannel(*timers, waitMs);
        } catch (...) {
          co_return;
        }
        if (life.gone()) co_return;
        self->serve(peer, session, std::move(link));
      }(this, life, timers, peer, session, waitMs),
      "P2pSessionManager.serve");
  if (!openOwn) return;
  runDetached(
      [](P2pSessionManager* self, LifeToken life, TimerSource* timers, std::string peer,
         std::shared_ptr<WebRtcSession> session, qint64 waitMs) -> QCoro::Task<void> {
        std::shared_ptr<WebRtcPeerLink> link;
        try {
          link = co_await session->ownChannel(*timers, waitMs);
        } catch (...) {
          co_return;
        }
        if (life.gone()) co_return;
        const auto it = self->peers_.find(peer);
        // The session must still be the entry's, and a bridge that is already up keeps its
        // address.
        if (it == self->peers_.end() || it->second.session != session || it->second.bridgeAddress) co_return;
        try {
          self->openBridge(peer, std::move(link));
        } catch (const std::exception& e) {
          log(peer + ": мост не поднят — " + e.what());
        }
      }(this, life, timers, peer, std::move(session), waitMs),
      "P2pSessionManager.openBridge");
}

QCoro::Task<void> P2pSessionManager::onSignal(OrderedJson signal) {
  if (!signal.is_object()) co_return;
  const std::string kind = textOf(signal, "kind");
  // Handled before the sender is read, since this is the relay's own answer and is accepted
  // without a "from".
  if (kind == "turn") {
    std::vector<OrderedJson> list;
    if (const auto it = signal.find("iceServers"); it != signal.end() && it->is_array()) {
      for (const auto& server : *it) {
        if (server.is_object()) list.push_back(server);
      }
    }
    // An answer without a usable array still counts: an empty list is stored as fresh, and the
    // waiting callers go on with it.
    iceServers_ = list;
    iceFetchedAt_ = now();
    iceOffSince_.reset();
    // Taken out of the member before it is completed, so a late timeout finds no match and callers
    // that come now use the stored list.
    if (auto request = std::exchange(pendingIce_, nullptr)) request->complete(std::move(list));
    co_return;
  }
  if (kind == "unreachable") {
    // The relay names the peer it could not reach in "to", not in "from". The cooldown keeps the
    // next calls from asking again at once.
    co_await dropPeer(textOf(signal, "to"), true);
    co_return;
  }
  const std::string from = textOf(signal, "from");
  // No session with oneself, whatever the relay echoes.
  if (from.empty() || from == selfKey_) co_return;
  if (kind == "invite") {
    // The same comparison as in `ensureBridge`: the side with the larger key ignores invitations,
    // or both would offer.
    if (selfKey_ < from) {
      // Detached, because `ensureBridge` waits for the peer's answer, which itself arrives as a
      // later signal; this handler returns without waiting for the connection.
      runDetached(
          [](P2pSessionManager* self, std::string peer) -> QCoro::Task<void> {
            co_await self->ensureBridge(std::move(peer));
          }(this, from),
          "P2pSessionManager.ensureBridge");
    }
  } else if (kind == "offer") {
    // `acceptOffer` dereferences the list, so an offer that comes before any list is ignored. The
    // age of the list is not checked here.
    if (iceServers_) co_await acceptOffer(from, std::move(signal));
  } else if (kind == "answer") {
    const auto it = peers_.find(from);
    if (it != peers_.end() && it->second.session) {
      // The local copy keeps the session alive through the wait even if the entry is dropped
      // meanwhile.
      auto session = it->second.session;
      co_await session->acceptAnswer(std::move(signal));
    }
  } else if (kind == "ice") {
    const auto it = peers_.find(from);
    if (it != peers_.end() && it->second.session) it->second.session->addIce(signal);
  } else if (kind == "bye") {
    co_await dropPeer(from, false);
  }
}

QCoro::Task<void> P2pSessionManager::acceptOffer(std::string peer, OrderedJson signal) {
  LifeToken life = life_.token();
  // Sessions are never renegotiated: a second offer means the peer started
  // over with a new connection, and the old session is of no more use.
  if (peers_[peer].session) runDetached(dropPeer(peer, false), "P2pSessionManager.dropPeer");
  // The detached drop has already run up to its first wait and taken the old pieces out of the
  // entry, so it cannot take the session stored here.
  auto session = newSession(peer, *iceServers_);
  peers_[peer].session = session;
  std::optional<std::string> error;
  try {
    co_await session->acceptOffer(std::move(signal));
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (life.gone()) co_return;
  if (error) {
    log(peer + ": предложение не принято — " + *error);
    const auto it = peers_.find(peer);
    // If the entry moved on to another session during the wait, the failure of this one must not
    // drop it.
    if (it != peers_.end() && it->second.session == session) co_await dropPeer(peer, false);
    co_return;
  }
  watchChannels(peer, std::move(session), true);
}

QCoro::Task<void> P2pSessionManager::dropPeer(std::string peer, bool cooldown) {
  if (peer.empty()) co_return;
  // An empty address withdraws the route, and it does so before any waiting, even for a peer that
  // has no entry.
  if (params_.noteBridge) params_.noteBridge(peer, "");
  const auto it = peers_.find(peer);
  if (it == peers_.end()) co_return;
  Peer& p = it->second;
  // Taken at once: what arrives for this peer while the old pieces stop
  // finds a clean entry.
  auto client = std::exchange(p.client, nullptr);
  auto responder = std::exchange(p.responder, nullptr);
  auto session = std::exchange(p.session, nullptr);
  p.bridgeAddress.reset();
  // At 1000 a drop with cooldown blocks new attempts until 1000 + `kCooldownMs`; a drop without
  // one also lifts an earlier cooldown.
  p.cooldownUntil = cooldown ? std::optional<qint64>(now() + kCooldownMs) : std::nullopt;
  // Counts the drops still under way. The local pointer keeps the counter alive for the decrement,
  // as the manager may be gone after the wait; for the same reason no member is used there.
  std::shared_ptr<int> stopping = stopping_;
  ++*stopping;
  co_await retire(std::move(client), std::move(responder), std::move(session));
  --*stopping;
}

QCoro::Task<void> P2pSessionManager::stopAll() {
  LifeToken life = life_.token();
  std::vector<std::string> keys;
  // The keys are copied because `dropPeer` waits, and signals handled meanwhile may add entries
  // and upset a loop over the map itself.
  for (const auto& [key, p] : peers_) keys.push_back(key);
  for (const auto& key : keys) {
    co_await dropPeer(key, false);
    if (life.gone()) co_return;
  }
  peers_.clear();
}

}  // namespace ql
