// Sync passes whose peers answer through the stand-in relay on 127.0.0.1
// (TLS from its test CA, trusted through the controllers' options): a peer
// reached only there syncs both ways, a peer without an index is walked
// there, and the answers that are not the peer's own (another device, a
// server without identity, no agent at all, sync switched off) count as
// they should.
#include "app/core/fileserver/webdav_server.h"
#include "app/core/relay/remote_access_agent.h"
#include "app/core/sync/sync_info_text.h"
#include "app/l10n/app_localizations.h"
#include "tests/app/core/fileshare/sync_devices.h"
#include "tests/fakes/relay_service/relay_stand_in.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace ql::test {
namespace {

std::string textOf(const SyncInfo& info) { return syncInfoText(*createAppLocalizations("en"), info).toStdString(); }

class RelaySyncTest : public SyncDevicesTest {
 protected:
  RelaySyncTest() {
    relayEndpoint_ = relay_.endpoint().toStdString();
    relayCa_ = {relay_.caCertificate()};
    relay_.acceptToken("team");
  }
  ~RelaySyncTest() override {
    for (auto& agent : agents_) waitFor(agent->stop());
    agents_.clear();
    spinTurns(3);
  }

  // An agent registered under the account's token as `device`, serving
  // `handler`; its requests name `slotAddress` (empty: none). Waits until the
  // relay has it.
  void agentFor(const QString& device, HttpHandler handler, const QString& slotAddress, bool syncOn = true) {
    RemoteAccessAgent::Params p;
    p.token = QStringLiteral("team");
    p.deviceKey = device;
    p.deviceName = QStringLiteral("Test PC");
    p.lang = QStringLiteral("en");
    p.relays = {relay_.endpoint()};
    p.server = std::move(handler);
    p.slotAddress = slotAddress;
    p.syncEnabled = syncOn;
    p.onRelay = [](const QString&) {};
    RemoteAccessAgent::Environment env;
    env.settings.testCaCertificates = {relay_.caCertificate()};
    agents_.push_back(std::make_unique<RemoteAccessAgent>(std::move(p), env));
    RemoteAccessAgent& agent = *agents_.back();
    agent.start();
    ASSERT_TRUE(spinUntil([&] { return agent.connected() && relay_.hasAgent("team", device); }));
  }

  // The server of device d6 of the account over `root`, holding "w.txt"
  // with `text`; its requests are handled by an agent the test makes.
  std::unique_ptr<WebDavServer> peerD6(SyncDevice& a, const QTemporaryDir& root, const char* text) {
    QFile f(root.filePath("w.txt"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    WebDavServer::Config config;
    config.rootPath = root.path();
    config.username = QString::fromStdString(a.state().config.username);
    config.password = QString::fromLatin1(kAccountPassword);
    config.slotIdentity = QStringLiteral("team/d6");
    config.findFfmpeg = [] { return std::optional<QString>(); };
    return std::make_unique<WebDavServer>(config);
  }

  // A device's own agent, as remote access runs it.
  void agentOf(SyncDevice& d, bool syncOn = true) {
    WebDavServer* server = d.controller->server();
    agentFor(
        QString::fromStdString(d.key), [server](HttpExchange& ex) { return server->handle(ex); },
        QString::fromStdString(d.state().slotIdentity()), syncOn);
  }

  // Requests the relay forwarded to `device` whose path contains `part`.
  int forwardedTo(const QString& device, const std::string& part) const {
    return static_cast<int>(std::count_if(relay_.forwarded().begin(), relay_.forwarded().end(), [&](const auto& f) {
      return f.device == device && f.head.path.find(part) != std::string::npos;
    }));
  }

  fake::RelayStandIn relay_;
  std::vector<std::unique_ptr<RemoteAccessAgent>> agents_;
};

TEST_F(RelaySyncTest, PeerReachedOnlyThroughTheRelaySyncsBothWays) {
  // Neither advertises a local address; d1 knows d2 only under an address
  // where nothing answers any more.
  SyncDevice& a = device("d1", "127.0.0.1", false, {"a.txt"});
  SyncDevice& b = device("d2", "127.0.0.2", false, {"b.txt"});
  agentOf(a);
  agentOf(b);
  a.controller->peerCandidates().noteDirectEndpoints("d2", {"127.0.0.9:1"});

  EXPECT_EQ(textOf(pass(a, {"d1", "d2"}, true)), "Synced with 1 device(s): \u21910 \u21931 \u27150; by index");
  EXPECT_EQ(readText(a.file("b.txt")), "content of b.txt from d2");
  EXPECT_EQ(a.state().syncInfo.directHits, 0);
  EXPECT_GE(forwardedTo("d2", "syncindex=1"), 1);
  EXPECT_EQ(forwardedTo("d2", "/b.txt"), 1) << "the download went through the relay too";
  EXPECT_EQ(a.controller->peerMisses("d2"), 0);

  EXPECT_EQ(textOf(pass(b, {"d1", "d2"}, true)), "Synced with 1 device(s): \u21910 \u21931 \u27150; by index");
  EXPECT_EQ(readText(b.file("a.txt")), "content of a.txt from d1");
  EXPECT_EQ(forwardedTo("d1", "/a.txt"), 1);

  // Once d2 has left the relay, d1 finds it offline there (the relay has no
  // agent of it), not someone else answering for it: it backs off.
  EXPECT_EQ(pass(a, {}, true).kind, SyncInfoKind::done);
  waitFor(agents_[1]->stop());
  ASSERT_TRUE(spinUntil([&] { return !relay_.hasAgent("team", "d2"); }));
  EXPECT_EQ(textOf(pass(a, {}, false)), "Other devices are offline (1)");
  EXPECT_EQ(a.controller->peerMisses("d2"), 1);
  EXPECT_TRUE(a.notes().empty()) << a.notes().front();
}

TEST_F(RelaySyncTest, PeerWithoutAnIndexIsWalkedThroughTheRelay) {
  SyncDevice& a = device("d1", "127.0.0.1", false, {"a.txt"});
  agentOf(a);
  // A server that knows its identity but keeps no index: its sync-index
  // answer is not an index, so the pass walks the folder through the relay.
  QTemporaryDir peerRoot;
  ASSERT_TRUE(peerRoot.isValid());
  std::unique_ptr<WebDavServer> peerServer = peerD6(a, peerRoot, "walked from d6");
  WebDavServer& peer = *peerServer;
  agentFor(
      QStringLiteral("d6"),
      [&peer](HttpExchange& ex) -> QCoro::Task<void> {
        if (ex.request().target.find("syncindex=1") == std::string::npos) return peer.handle(ex);
        return [](HttpExchange& ex) -> QCoro::Task<void> {
          HttpResponseHead head;
          head.set("X-QuilVPN-Slot", "team/d6");
          head.contentLength = 2;
          co_await ex.sendHead(std::move(head));
          co_await ex.sendBody("{}");
        }(ex);
      },
      QStringLiteral("team/d6"));

  EXPECT_EQ(textOf(pass(a, {"d6"}, true)), "Synced with 1 device(s): \u21911 \u21931 \u27150; by tree walk");
  EXPECT_EQ(readText(a.file("w.txt")), "walked from d6");
  EXPECT_EQ(readText(peerRoot.filePath("a.txt").toStdString()), "content of a.txt from d1");
  const auto manifest = a.repo->getStringList(a.repo->scopedKeyFor("fs_sync_manifest_d6", kSlot));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(std::set<std::string>(manifest->begin(), manifest->end()), (std::set<std::string>{"a.txt", "w.txt"}));
}

// A peer that has just answered the version request keeps an index: a 404
// for the index right after it (the relay's answer once the peer's agent
// went away) is a missed peer, never a walk that would undo its deletions.
TEST_F(RelaySyncTest, IndexGoneRightAfterItsVersionIsNotWalked) {
  SyncDevice& a = device("d1", "127.0.0.1", false, {"a.txt"});
  agentOf(a);
  QTemporaryDir peerRoot;
  ASSERT_TRUE(peerRoot.isValid());
  std::unique_ptr<WebDavServer> peerServer = peerD6(a, peerRoot, "on d6");
  WebDavServer& peer = *peerServer;
  agentFor(
      QStringLiteral("d6"),
      [&peer](HttpExchange& ex) -> QCoro::Task<void> {
        const std::string& target = ex.request().target;
        if (target.find("syncindex=1") == std::string::npos) return peer.handle(ex);
        const bool version = target.find("ver=1") != std::string::npos;
        return [](HttpExchange& ex, bool version) -> QCoro::Task<void> {
          HttpResponseHead head;
          if (version) {
            head.set("X-QuilVPN-Slot", "team/d6");
            head.contentLength = 13;
            co_await ex.sendHead(std::move(head));
            co_await ex.sendBody("{\"version\":9}");
          } else {
            head.status = 404;
            head.contentLength = 0;
            co_await ex.sendHead(std::move(head));
          }
        }(ex, version);
      },
      QStringLiteral("team/d6"));
  // Settled by versions before, so the unforced pass asks for the version
  // first; the peer's has changed since.
  waitFor(a.repo->setInt(a.repo->scopedKeyFor("fs_sync_rver_d6", kSlot), 3));
  waitFor(a.repo->setInt(a.repo->scopedKeyFor("fs_sync_lver_d6", kSlot), a.controller->index()->version()));

  const SyncInfo info = pass(a, {"d6"}, false);
  EXPECT_EQ(info.kind, SyncInfoKind::allOffline);
  EXPECT_EQ(a.controller->peerMisses("d6"), 1);
  EXPECT_EQ(forwardedTo(QStringLiteral("d6"), "syncindex=1"), 2);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(a.file("w.txt"))));
  EXPECT_FALSE(QFileInfo::exists(peerRoot.filePath("a.txt")));
}

TEST_F(RelaySyncTest, AnswersThatAreNotThePeersOwnCountAsTheyShould) {
  SyncDevice& a = device("d1", "127.0.0.1", false);
  agentOf(a);
  // Another device of the account, registered at the relay under d2's key.
  SyncDevice& other = device("d9", "127.0.0.5", false, {"x.txt"});
  WebDavServer* otherServer = other.controller->server();
  agentFor(QStringLiteral("d2"), [otherServer](HttpExchange& ex) { return otherServer->handle(ex); }, {});
  // A server that does not say whose it is, registered as d3.
  SyncDevice& anonymous = device("d8", "127.0.0.6", false, {"y.txt"});
  anonymous.controller->server()->setSlotIdentity({});
  WebDavServer* anonymousServer = anonymous.controller->server();
  agentFor(QStringLiteral("d3"), [anonymousServer](HttpExchange& ex) { return anonymousServer->handle(ex); }, {});
  // d5 is a real device with sync switched off at the relay.
  SyncDevice& off = device("d5", "127.0.0.7", false);
  agentOf(off, false);
  // d4 has no agent at the relay at all.

  struct Row {
    const char* name;
    std::vector<std::string> peers;
    std::string text;
    std::string note;  // the developer note the pass leaves, if any
  };
  const std::vector<Row> rows{
      {"another device answers",
       {"d2"},
       "No other devices on the account",
       "[fs][slot-a] сосед d2: ожидали «team/d2», ответил «team/d9» — пропущен"},
      {"an answer without identity",
       {"d3"},
       "No other devices on the account",
       "[fs][slot-a] сосед d3: ожидали «team/d3», ответил «без паспорта (старая версия)» — пропущен"},
      {"not connected to the relay", {"d4"}, "Other devices are offline (1)", ""},
      {"sync switched off", {"d5"}, "Sync is turned off on the other devices (1)", ""},
      {"a foreign answer beside one offline", {"d2", "d4"}, "Other devices are offline (1)", ""},
      {"a foreign answer beside a refusal", {"d3", "d5"}, "Sync is turned off on the other devices (1)", ""},
  };
  for (const Row& r : rows) {
    const std::size_t notesBefore = a.notes().size();
    EXPECT_EQ(textOf(pass(a, r.peers, true)), r.text) << r.name;
    const std::vector<std::string> notes = a.notes();
    const std::vector<std::string> added(notes.begin() + static_cast<std::ptrdiff_t>(notesBefore), notes.end());
    if (!r.note.empty()) {
      EXPECT_NE(std::find(added.begin(), added.end(), r.note), added.end()) << r.name;
    }
  }
  // Foreign answers are neither missed nor reached; the peer the relay has
  // no agent of is missed (and backs off); the refusal reached its device.
  EXPECT_EQ(a.controller->peerMisses("d2"), 0);
  EXPECT_EQ(a.controller->peerMisses("d3"), 0);
  EXPECT_EQ(a.controller->peerMisses("d4"), 2);
  EXPECT_EQ(a.controller->peerMisses("d5"), 0);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(a.file("x.txt"))));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(a.file("y.txt"))));
}

}  // namespace
}  // namespace ql::test
