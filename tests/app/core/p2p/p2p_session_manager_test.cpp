// The session manager of two devices of one account, signalling through the
// stand-in relay with real webrtcbin on 127.0.0.1: who offers, bridges both
// ways, a closed session dropping its bridge, the relay's "unreachable" and
// its silence about ICE servers on a hand-moved clock.

#include "app/core/p2p/p2p_session_manager.h"

#include "app/core/relay/remote_access_agent.h"
#include "app/core/state/detached.h"
#include "tests/app/core/p2p/p2p_fixture.h"
#include "tests/fakes/relay_service/relay_stand_in.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace ql::test {
namespace {

// Answers every request with the device's own key.
HttpHandler answerWith(std::string device) {
  return [device](HttpExchange& ex) -> QCoro::Task<void> {
    co_await ex.drainBody();
    HttpResponseHead head;
    head.status = 200;
    head.contentLength = device.size();
    co_await ex.sendHead(std::move(head));
    co_await ex.sendBody(QByteArray::fromStdString(device));
  };
}

// One device: its relay agent and its manager, with every signal it sent and
// every bridge address it noted.
struct Device {
  std::string key;
  std::unique_ptr<RemoteAccessAgent> agent;
  std::unique_ptr<P2pSessionManager> manager;
  std::vector<std::string> sent;  // kinds, in order
  std::vector<std::pair<std::string, std::string>> noted;
  std::vector<std::string> received;  // kinds, in order

  // The relay answered every signal sent to the absent peer.
  bool allRefused() const {
    const auto refused = std::count(received.begin(), received.end(), "unreachable");
    return refused == static_cast<long>(sent.size()) - count("turn");
  }

  int count(const std::string& kind) const { return static_cast<int>(std::count(sent.begin(), sent.end(), kind)); }
};

class P2pSessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_ = std::make_unique<fake::RelayStandIn>();
    relay_->acceptToken(QStringLiteral("acct"));
  }
  void TearDown() override {
    for (auto& d : devices_) {
      if (d->manager) waitFor(d->manager->stopAll());
      if (d->manager) EXPECT_TRUE(spinUntil([&] { return d->manager->stopping() == 0; }, 15000));
      d->manager.reset();
      if (d->agent) waitFor(d->agent->stop());
    }
    devices_.clear();
    relay_.reset();
    spinTurns(3);
  }

  // `timers` and `clock` null: real ones.
  Device& addDevice(const std::string& key, ManualClock* clock = nullptr, ManualTimerSource* timers = nullptr) {
    auto d = std::make_unique<Device>();
    d->key = key;
    Device* raw = d.get();
    P2pSessionManagerParams m;
    m.sendSignal = [raw](const OrderedJson& signal) {
      raw->sent.push_back(signal.value("kind", std::string()));
      return raw->agent && raw->agent->sendP2pSignal(signal);
    };
    m.noteBridge = [raw](const std::string& peer, const std::string& address) {
      raw->noted.emplace_back(peer, address);
    };
    m.server = answerWith(key);
    m.network = loopbackOnly();
    if (clock) m.clock = clock;
    if (timers) m.timers = timers;
    d->manager = std::make_unique<P2pSessionManager>(std::move(m));
    d->manager->setSelfKey(key);

    RemoteAccessAgent::Params p;
    p.token = QStringLiteral("acct");
    p.deviceKey = QString::fromStdString(key);
    p.deviceName = QStringLiteral("Test PC");
    p.lang = QStringLiteral("ru");
    p.relays = {relay_->endpoint()};
    p.onRelay = [](const QString&) {};
    p.server = answerWith(key);
    // As the controller does: each signal is handled on a later turn, never
    // inside the agent's own call.
    p.onP2pSignal = [raw](const OrderedJson& signal) {
      raw->received.push_back(signal.value("kind", std::string()));
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [raw, signal] {
            if (raw->manager) runDetached(raw->manager->onSignal(signal), "test.onSignal");
          },
          Qt::QueuedConnection);
    };
    RemoteAccessAgent::Environment env;
    env.settings.testCaCertificates = {relay_->caCertificate()};
    d->agent = std::make_unique<RemoteAccessAgent>(std::move(p), env);
    d->agent->start();
    EXPECT_TRUE(spinUntil([&] { return raw->agent->connected(); }));
    devices_.push_back(std::move(d));
    return *raw;
  }

  std::unique_ptr<fake::RelayStandIn> relay_;
  std::vector<std::unique_ptr<Device>> devices_;
};

ProcessResult curlBridge(const std::string& address) {
  return runWithLoop(QStringLiteral("curl"),
                     {"-sS", "--max-time", "20", QString::fromStdString("http://" + address + "/who")});
}

// "d12" sorts before "d7": the device d12 offers, d7 only invites. Each
// bridge carries its side's requests to the other's server; a closed session
// takes the peer's bridge away on the other side too.
TEST_F(P2pSessionManagerTest, SmallerKeyOffersAndBothSidesGetABridge) {
  Device& d12 = addDevice("d12");
  Device& d7 = addDevice("d7");

  // The larger key asks the peer to offer and has no bridge yet.
  EXPECT_EQ(waitFor(d7.manager->ensureBridge("d12")), std::nullopt);
  EXPECT_EQ(d7.count("invite"), 1);
  ASSERT_TRUE(spinUntil([&] {
    const auto a = d12.manager->peer("d7");
    const auto b = d7.manager->peer("d12");
    return a && a->bridgeAddress && a->responder && b && b->bridgeAddress && b->responder;
  }));
  EXPECT_EQ(d12.count("offer"), 1);
  EXPECT_EQ(d12.count("answer"), 0);
  EXPECT_EQ(d7.count("offer"), 0);
  EXPECT_EQ(d7.count("answer"), 1);

  const std::string to7 = *d12.manager->peer("d7")->bridgeAddress;
  const std::string to12 = *d7.manager->peer("d12")->bridgeAddress;
  EXPECT_TRUE(QString::fromStdString(to7).startsWith("127.0.0.1:")) << to7;
  EXPECT_EQ(d12.noted.back(), std::make_pair(std::string("d7"), to7));
  EXPECT_EQ(d7.noted.back(), std::make_pair(std::string("d12"), to12));
  const auto from12 = curlBridge(to7);
  EXPECT_EQ(from12.out, "d7") << from12.err.toStdString();
  const auto from7 = curlBridge(to12);
  EXPECT_EQ(from7.out, "d12") << from7.err.toStdString();

  // Once bridged, every call gives the same address without a signal.
  const auto sentBefore = d7.sent.size();
  EXPECT_EQ(waitFor(d7.manager->ensureBridge("d12")), to12);
  EXPECT_EQ(waitFor(d12.manager->ensureBridge("d7")), to7);
  EXPECT_EQ(d7.sent.size(), sentBefore);

  // d12 stops: d7 notices the closed session and forgets the route, without
  // a cool-down, so the next pass may build a new one.
  waitFor(d12.manager->stopAll());
  EXPECT_EQ(d12.manager->peerCount(), 0);
  ASSERT_TRUE(spinUntil([&] { return !d7.manager->peer("d12")->session; }, 15000));
  const auto after = *d7.manager->peer("d12");
  EXPECT_FALSE(after.bridgeAddress);
  EXPECT_FALSE(after.responder);
  EXPECT_FALSE(after.cooldownUntilMs);
  EXPECT_EQ(d7.noted.back(), std::make_pair(std::string("d12"), std::string()));
  EXPECT_NE(curlBridge(to12).exitCode, 0);
}

// A peer the relay cannot reach cools down for 900 s, whichever side of the
// pair this device is: no signal goes out for it meanwhile, and its route is
// forgotten in the candidate store.
TEST_F(P2pSessionManagerTest, UnreachablePeerCoolsDown) {
  struct Case {
    const char* self;
    const char* peer;
    const char* firstSignal;
  };
  const Case cases[] = {
      {"d7", "d12", "invite"},  // the larger key invites
      {"d12", "d7", "offer"},   // the smaller key offers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.self);
    ManualClock clock;
    ManualTimerSource timers(clock);
    Device& d = addDevice(c.self, &clock, &timers);
    EXPECT_EQ(waitFor(d.manager->ensureBridge(c.peer)), std::nullopt);
    ASSERT_TRUE(spinUntil([&] {
      const auto p = d.manager->peer(c.peer);
      return p && p->cooldownUntilMs && !p->busy && d.allRefused();
    }));
    spinTurns(3);
    EXPECT_EQ(d.count(c.firstSignal), 1);
    EXPECT_EQ(*d.manager->peer(c.peer)->cooldownUntilMs, clock.elapsedMs() + P2pSessionManager::kCooldownMs);
    EXPECT_FALSE(d.manager->peer(c.peer)->session);
    EXPECT_EQ(d.noted.back(), std::make_pair(std::string(c.peer), std::string()));

    const auto sent = d.sent.size();
    clock.advance(P2pSessionManager::kCooldownMs - 1);
    EXPECT_EQ(waitFor(d.manager->ensureBridge(c.peer)), std::nullopt);
    EXPECT_EQ(d.sent.size(), sent);
    // After the cool-down a new attempt goes out (the ICE list is still
    // fresh: no new "turn").
    clock.advance(1);
    EXPECT_EQ(waitFor(d.manager->ensureBridge(c.peer)), std::nullopt);
    EXPECT_EQ(d.count(c.firstSignal), 2);
    EXPECT_EQ(d.count("turn"), 1);
    waitFor(d.manager->stopAll());
    EXPECT_EQ(d.manager->peerCount(), 0);
    EXPECT_TRUE(spinUntil([&] { return d.manager->stopping() == 0; }, 15000));
    d.manager.reset();
    waitFor(d.agent->stop());
    d.agent.reset();
  }
}

// A manager whose signals go nowhere (the relay never answers).
struct SilentRelay {
  ManualClock clock;
  ManualTimerSource timers{clock};
  std::vector<OrderedJson> sent;
  bool open = true;
  std::unique_ptr<P2pSessionManager> manager;

  SilentRelay() {
    P2pSessionManagerParams p;
    p.sendSignal = [this](const OrderedJson& s) {
      if (!open) return false;
      sent.push_back(s);
      return true;
    };
    p.noteBridge = [](const std::string&, const std::string&) {};
    p.server = answerWith("d1");
    p.network = loopbackOnly();
    p.clock = &clock;
    p.timers = &timers;
    manager = std::make_unique<P2pSessionManager>(std::move(p));
    manager->setSelfKey("d1");
  }
  ~SilentRelay() {
    waitFor(manager->stopAll());
    EXPECT_TRUE(spinUntil([&] { return manager->stopping() == 0; }, 15000));
  }
};

// One ICE request for every caller; no answer within 4 s turns peer-to-peer
// off for 30 min, and a late answer turns it back on at once.
TEST(P2pSessionManagerIceTest, UnansweredIceRequestTurnsP2pOffFor30Minutes) {
  SilentRelay r;
  auto first = r.manager->ensureBridge("d2");
  auto second = r.manager->ensureBridge("d3");
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].dump(), R"({"kind":"turn"})");
  r.timers.advance(P2pSessionManager::kIceAnswerMs - 1);
  spinTurns(2);
  EXPECT_TRUE(r.manager->available());
  r.timers.advance(1);
  EXPECT_EQ(waitFor(std::move(first)), std::nullopt);
  EXPECT_EQ(waitFor(std::move(second)), std::nullopt);
  EXPECT_FALSE(r.manager->available());
  EXPECT_EQ(r.manager->peerCount(), 0);

  const struct {
    qint64 advanceMs;
    bool available;
  } steps[] = {{P2pSessionManager::kIceOffMs - 1, false}, {1, true}};
  for (const auto& s : steps) {
    r.clock.advance(s.advanceMs);
    EXPECT_EQ(r.manager->available(), s.available) << s.advanceMs;
  }

  // Off again; an answer that comes late ends it at once and is kept.
  auto third = r.manager->ensureBridge("d2");
  r.timers.advance(P2pSessionManager::kIceAnswerMs);
  EXPECT_EQ(waitFor(std::move(third)), std::nullopt);
  EXPECT_FALSE(r.manager->available());
  waitFor(r.manager->onSignal(OrderedJson::parse(R"({"kind":"turn","iceServers":[{"urls":"stun:127.0.0.1:9"},7]})")));
  EXPECT_TRUE(r.manager->available());
  EXPECT_TRUE(r.manager->hasIceServers());
}

// Calls that settle before anything is sent: no relay connection, the own
// key, an empty key, and a peer whose attempt is still running.
TEST(P2pSessionManagerIceTest, CallsThatSendNothing) {
  SilentRelay r;
  for (const char* key : {"", "d1"}) {
    EXPECT_EQ(waitFor(r.manager->ensureBridge(key)), std::nullopt) << key;
  }
  EXPECT_TRUE(r.sent.empty());
  r.open = false;
  EXPECT_EQ(waitFor(r.manager->ensureBridge("d2")), std::nullopt);
  EXPECT_TRUE(r.manager->available());

  // With a list in hand the smaller key offers at once; a second call while
  // it connects returns none without a new offer. The peer never answers:
  // after 10 s the attempt gives up and the peer cools down.
  r.open = true;
  waitFor(r.manager->onSignal(OrderedJson::parse(R"({"kind":"turn","iceServers":[]})")));
  auto attempt = r.manager->ensureBridge("d2");
  ASSERT_TRUE(spinUntil([&] {
    return std::any_of(r.sent.begin(), r.sent.end(), [](const OrderedJson& s) { return s["kind"] == "offer"; });
  }));
  EXPECT_TRUE(r.manager->peer("d2")->busy);
  EXPECT_EQ(waitFor(r.manager->ensureBridge("d2")), std::nullopt);
  r.timers.advance(P2pSessionManager::kChannelWaitMs);
  EXPECT_EQ(waitFor(std::move(attempt)), std::nullopt);
  const auto peer = *r.manager->peer("d2");
  EXPECT_FALSE(peer.busy);
  EXPECT_FALSE(peer.session);
  EXPECT_TRUE(peer.cooldownUntilMs);
  const auto offers =
      std::count_if(r.sent.begin(), r.sent.end(), [](const OrderedJson& s) { return s["kind"] == "offer"; });
  EXPECT_EQ(offers, 1);
}

}  // namespace
}  // namespace ql::test
