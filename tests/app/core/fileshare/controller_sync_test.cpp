// Sync passes between devices of one account on loopback addresses: the
// gates, three devices over direct endpoints, the outcomes with refusing,
// unreachable and foreign peers, the back-off, the version shortcut, a
// stalled pass, and LAN discovery of a peer on another 127.0.0.x address.
#include "app/core/sync/sync_info_text.h"
#include "app/l10n/app_localizations.h"
#include "tests/app/core/fileshare/sync_devices.h"
#include "tests/support/dav/scripted_server.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ql::test {
namespace {

std::string textOf(const SyncInfo& info) { return syncInfoText(*createAppLocalizations("en"), info).toStdString(); }

using SyncPassTest = SyncDevicesTest;

TEST_F(SyncPassTest, ThreeDevicesReachDoneOverDirectEndpoints) {
  SyncDevice& a = device("d1", "127.0.0.1", true, {"a.txt"});
  SyncDevice& b = device("d2", "127.0.0.2", true, {"b.txt"});
  SyncDevice& c = device("d3", "127.0.0.3", true, {"c.txt"});
  (void)a.repo->setFor(settings::kFsJoinPending, kSlot, true);
  // Each knows one other's address; the rest it learns from the answers.
  a.controller->peerCandidates().noteDirectEndpoints("d2", {b.endpoint()});
  a.controller->peerCandidates().noteDirectEndpoints("d3", {c.endpoint()});
  b.controller->peerCandidates().noteDirectEndpoints("d1", {a.endpoint()});
  b.controller->peerCandidates().noteDirectEndpoints("d3", {"127.0.0.9:1"});  // stale: d3 moved
  c.controller->peerCandidates().noteDirectEndpoints("d1", {a.endpoint()});
  c.controller->peerCandidates().noteDirectEndpoints("d2", {b.endpoint()});

  const std::vector<std::string> all{"d1", "d2", "d3"};
  EXPECT_EQ(textOf(pass(a, all, true)), "Synced with 2 device(s): \u21910 \u21932 \u27150; by index; direct: 2 (LAN)");
  EXPECT_FALSE(a.repo->getFor(settings::kFsJoinPending, kSlot));
  EXPECT_EQ(a.state().syncing, false);
  // d2 knows d3 only under a stale address, and the relay does not answer:
  // d3 is missed this time.
  EXPECT_EQ(textOf(pass(b, all, true)), "Synced with 1 device(s): \u21910 \u21932 \u27150; by index; direct: 1 (LAN)");
  EXPECT_EQ(b.controller->peerMisses("d3"), 1);
  // d3 answered d1 with its own address, which d1 stored.
  const std::string stored = a.repo->getFor(settings::kFsDirectEps, kSlot).value_or("");
  EXPECT_NE(stored.find("\"d3\":[\"" + c.endpoint() + "\"]"), std::string::npos) << stored;
  EXPECT_EQ(textOf(pass(c, all, true)), "Synced with 2 device(s): \u21910 \u21932 \u27150; by index; direct: 2 (LAN)");
  for (SyncDevice* d : {&a, &b, &c}) {
    for (const char* f : {"a.txt", "b.txt", "c.txt"})
      EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(d->file(f)))) << d->key << f;
  }
  EXPECT_EQ(readText(c.file("a.txt")), "content of a.txt from d1");
  EXPECT_EQ(c.state().syncInfo.lanHits, 2);
  EXPECT_EQ(c.state().syncInfo.indexPeers, 2);
}

TEST_F(SyncPassTest, GatesSayWhyNothingSynced) {
  SyncDevice& a = device("d1", "127.0.0.1", false);
  FileServerController& ctl = *a.controller;
  int passes = 0;
  auto sub = ctl.watch([&](const FileServerState& before, const FileServerState& after) {
    if (!before.syncing && after.syncing) ++passes;
  });
  struct Row {
    const char* name;
    std::vector<std::string> peers;
    std::function<void()> arrange;
    SyncInfoKind expected;
  };
  const std::vector<Row> rows{
      {"no list anywhere", {}, [] {}, SyncInfoKind::noOtherDevices},
      {"only this device and blanks", {"d1", "", "d1"}, [] {}, SyncInfoKind::noOtherDevices},
      {"remote access off",
       {"d2"},
       [&] { waitFor(ctl.setRemoteEnabled(false, false)); },
       SyncInfoKind::needRemoteAccess},
      {"no device key",
       {"d2"},
       [&] {
         waitFor(ctl.setAccount({kAccountLogin, kAccountPassword, "", "", ""}));
       },
       SyncInfoKind::deviceNotRecognized},
  };
  for (const Row& r : rows) {
    r.arrange();
    EXPECT_EQ(pass(a, r.peers, true).kind, r.expected) << r.name;
  }
  EXPECT_EQ(passes, 0);
  // Sync off or the server stopped: nothing published, the last status stays.
  waitFor(ctl.setSyncEnabled(false));
  EXPECT_EQ(pass(a, {"d2"}, true).kind, SyncInfoKind::deviceNotRecognized);
  waitFor(ctl.setSyncEnabled(true));
  waitFor(ctl.stop());
  EXPECT_EQ(pass(a, {"d2"}, true).kind, SyncInfoKind::deviceNotRecognized);
  // A list given to any call is remembered and stored.
  EXPECT_EQ(ctl.peerDevices(), (std::vector<std::string>{"d2"}));
  EXPECT_EQ(a.repo->getFor(settings::kFsPeerDevices, kSlot), (StringList{"d2"}));
}

TEST_F(SyncPassTest, UnforcedPassesKeepTheirSpacing) {
  SyncDevice& a = device("d1", "127.0.0.1", false);
  int passes = 0;
  auto sub = a.controller->watch([&](const FileServerState& before, const FileServerState& after) {
    if (!before.syncing && after.syncing) ++passes;
  });
  a.controller->peerCandidates().noteDirectEndpoints("d2", {"127.0.0.9:1"});
  EXPECT_EQ(pass(a, {"d2"}, false).kind, SyncInfoKind::allOffline);
  clock_.advance(10'000);
  waitFor(a.controller->syncWithDevices({}, false));
  EXPECT_EQ(passes, 1) << "10 s later an unforced pass waits";
  waitFor(a.controller->syncWithDevices({}, true));
  EXPECT_EQ(passes, 2) << "a forced one runs";
  // The periodic timer starts unforced passes with the remembered list.
  timers_.advance(FileServerController::kPeriodicSyncMs);
  spinUntil([&] { return a.controller->detachedInFlight() == 0; });
  EXPECT_EQ(passes, 3);
}

TEST_F(SyncPassTest, OutcomesOfRefusingUnreachableAndForeignPeers) {
  // Devices whose sync is off: each says who it is, then refuses.
  std::map<std::string, std::unique_ptr<ScriptedServer>> refusing;
  for (const std::string dev : {"d2", "d3", "d4"}) {
    refusing[dev] = std::make_unique<ScriptedServer>([dev](const ScriptedRequest& r) {
      return ScriptedServer::otherSlotAnswer(r, QByteArray::fromStdString("team/" + dev))
          .value_or(ScriptedServer::answer(403));
    });
  }
  // Answers as another device of the account, with a valid index, and gets
  // no credential.
  ScriptedServer foreign([](const ScriptedRequest& r) {
    if (auto other = ScriptedServer::otherSlotAnswer(r, "team/d9")) return other;
    return std::optional(
        ScriptedServer::answer(200, R"({"v":1,"version":3,"files":{}})", "X-QuilVPN-Slot: team/d9\r\n"));
  });
  const auto port = [](const ScriptedServer& s) { return s.url().section(':', 2).section('/', 0, 0).toStdString(); };
  const auto refusingAt = [&](const std::string& dev) { return "127.0.0.1:" + port(*refusing.at(dev)); };
  const std::string foreignAt = "127.0.0.1:" + port(foreign);
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> peers;  // device, endpoint
    std::string text;
  };
  const std::vector<Row> rows{
      {"two refuse, one unreachable",
       {{"d2", refusingAt("d2")}, {"d3", refusingAt("d3")}, {"d6", "127.0.0.9:1"}},
       "Offline: 1; refused: 2"},
      {"all refuse",
       {{"d2", refusingAt("d2")}, {"d3", refusingAt("d3")}, {"d4", refusingAt("d4")}},
       "Sync is turned off on the other devices (3)"},
      {"another device answers directly", {{"d5", foreignAt}}, "Other devices are offline (1)"},
  };
  SyncDevice& a = device("d1", "127.0.0.1", false);
  (void)a.repo->setFor(settings::kFsJoinPending, kSlot, true);
  for (const Row& r : rows) {
    std::vector<std::string> keys;
    for (const auto& [dev, at] : r.peers) {
      a.controller->peerCandidates().noteDirectEndpoints(dev, {at});
      keys.push_back(dev);
    }
    EXPECT_EQ(textOf(pass(a, keys, true)), r.text) << r.name;
  }
  // The route that answered for another device backs off; the refusals
  // count as reached, the unreachable peer does not.
  EXPECT_TRUE(a.controller->peerCandidates().candidatesFor("d5", {}).empty());
  EXPECT_EQ(a.controller->peerMisses("d2"), 0);
  EXPECT_EQ(a.controller->peerMisses("d6"), 1);
  EXPECT_TRUE(a.repo->getFor(settings::kFsJoinPending, kSlot)) << "nothing synced: the join stays pending";
  // The account password went to the devices that said who they are, never
  // to the one that is someone else.
  for (const ScriptedRequest& r : foreign.requests())
    EXPECT_FALSE(r.headers.contains("authorization")) << r.target.toStdString();
  EXPECT_TRUE(std::any_of(refusing.at("d2")->requests().begin(), refusing.at("d2")->requests().end(),
                          [](const ScriptedRequest& r) { return r.headers.contains("authorization"); }));
}

TEST_F(SyncPassTest, UnreachablePeerBacksOffStepByStep) {
  SyncDevice& a = device("d1", "127.0.0.1", false);
  a.controller->peerCandidates().noteDirectEndpoints("d2", {"127.0.0.9:1"});
  for (const qint64 seconds : {60, 120, 300, 600, 1200, 1200}) {
    EXPECT_EQ(pass(a, {"d2"}, false).kind, SyncInfoKind::allOffline);
    const auto until = a.controller->peerBackoffUntil("d2");
    ASSERT_TRUE(until);
    EXPECT_EQ(*until - clock_.nowMs(), seconds * 1000);
    // Within the back-off an unforced pass leaves the peer alone; it still
    // counts as offline.
    const int misses = a.controller->peerMisses("d2");
    EXPECT_EQ(pass(a, {}, false).offline, 1);
    EXPECT_EQ(a.controller->peerMisses("d2"), misses);
    clock_.set(*until);
  }
  // A forced pass tries at once, within the back-off.
  pass(a, {}, false);
  EXPECT_EQ(a.controller->peerMisses("d2"), 7);
  pass(a, {}, true);
  EXPECT_EQ(a.controller->peerMisses("d2"), 8);
}

TEST_F(SyncPassTest, TheEleventhShortcutFetchesTheIndex) {
  SyncDevice& a = device("d1", "127.0.0.1", false, {"a.txt"});
  SyncDevice& b = device("d2", "127.0.0.2", false, {"b.txt"});
  a.controller->peerCandidates().noteDirectEndpoints("d2", {b.endpoint()});
  std::vector<bool> fetched;  // per unforced pass: the peer's index came
  for (int i = 0; i < 16; ++i) {
    const SyncInfo info = pass(a, {"d2"}, false);
    ASSERT_EQ(info.kind, SyncInfoKind::done) << i;
    fetched.push_back(info.indexPeers == 1);
  }
  // Once nothing changes any more, ten passes settle by the version alone
  // and the eleventh fetches the whole index again.
  const auto firstShortcut = std::find(fetched.begin(), fetched.end(), false);
  ASSERT_LE(firstShortcut - fetched.begin(), 3);
  const std::vector<bool> run(firstShortcut, firstShortcut + 11);
  EXPECT_EQ(run, (std::vector<bool>{false, false, false, false, false, false, false, false, false, false, true}));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(a.file("b.txt"))));
  // A forced pass always fetches.
  EXPECT_EQ(pass(a, {}, true).indexPeers, 1);
}

TEST_F(SyncPassTest, AStalledPassEndingLateLeavesTheNewerOneAlone) {
  SyncDevice& a = device("d1", "127.0.0.1", false);
  SyncDevice& b = device("d2", "127.0.0.2", false, {"b.txt"});
  auto silent = std::make_unique<ScriptedServer>([](const ScriptedRequest&) { return std::nullopt; });
  const std::string silentAt = "127.0.0.1:" + silent->url().section(':', 2).section('/', 0, 0).toStdString();
  a.controller->peerCandidates().noteDirectEndpoints("d2", {silentAt});
  clock_.advance(30'000);
  auto stalled = a.controller->syncWithDevices({"d2"}, true);
  ASSERT_TRUE(spinUntil([&] { return !silent->requests().isEmpty(); }));
  EXPECT_TRUE(a.controller->syncInFlight());
  timers_.advance(FileServerController::kSyncWatchdogMs);
  EXPECT_EQ(a.state().syncInfo.kind, SyncInfoKind::stalled);
  EXPECT_FALSE(a.state().syncing);
  EXPECT_FALSE(a.controller->syncInFlight());

  // A new pass runs meanwhile and syncs.
  a.controller->peerCandidates().noteDirectEndpoints("d2", {b.endpoint()});
  EXPECT_EQ(pass(a, {}, true).kind, SyncInfoKind::done);
  // The stalled pass ends now, reaching nobody: the newer result stays.
  silent.reset();
  waitFor(std::move(stalled));
  EXPECT_EQ(a.state().syncInfo.kind, SyncInfoKind::done);
  EXPECT_FALSE(a.controller->syncInFlight());
}

// A peer "d2" that sends its index, with one file "x.txt" ("hello"), over a
// direct route; how it answers the file is up to the test.
class IndexPeer {
 public:
  using FileAnswer = std::function<std::optional<QByteArray>()>;
  explicit IndexPeer(FileAnswer file)
      : file_(std::move(file)), server_([this](const ScriptedRequest& r) { return answer(r); }) {}

  std::string endpoint() const { return "127.0.0.1:" + server_.url().section(':', 2).section('/', 0, 0).toStdString(); }
  int indexFetches() const {
    return count([](const QByteArray& t) { return t.contains("syncindex=1") && !t.contains("ver=1"); });
  }
  int requests() const { return static_cast<int>(server_.requests().size()); }
  int fileFetches() const {
    return count([](const QByteArray& t) { return t.startsWith("/x.txt"); });
  }

 private:
  std::optional<QByteArray> answer(const ScriptedRequest& r) {
    if (auto other = ScriptedServer::otherSlotAnswer(r, "team/d2")) return other;
    const QByteArray slot = "X-QuilVPN-Slot: team/d2\r\n";
    if (r.target.contains("syncindex=1") && r.target.contains("ver=1"))
      return ScriptedServer::answer(200, R"({"version":3})", slot);
    if (r.target.contains("syncindex=1")) {
      return ScriptedServer::answer(
          200,
          R"({"v":1,"device":"d2","version":3,"files":[["x.txt",5,1700000000000,)"
          R"("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",{"d2":1},0,0]]})",
          slot);
    }
    if (r.method == "GET" && r.target.startsWith("/x.txt")) return file_();
    return ScriptedServer::answer(404);
  }
  int count(const std::function<bool(const QByteArray&)>& match) const {
    return static_cast<int>(std::count_if(server_.requests().begin(), server_.requests().end(),
                                          [&](const ScriptedRequest& r) { return match(r.target); }));
  }

  FileAnswer file_;
  ScriptedServer server_;
};

// A failed download leaves the peer's version marks unwritten, so the next
// unforced pass fetches the index again and retries the file instead of
// settling the peer by its version.
TEST_F(SyncPassTest, AFailedDownloadIsRetriedByTheNextPass) {
  bool failing = true;
  IndexPeer peer([&] { return failing ? ScriptedServer::answer(500) : ScriptedServer::answer(200, "hello"); });
  SyncDevice& a = device("d1", "127.0.0.1", false);
  a.controller->peerCandidates().noteDirectEndpoints("d2", {peer.endpoint()});
  const SyncInfo first = pass(a, {"d2"}, true);
  EXPECT_EQ(first.failed, 1);
  EXPECT_FALSE(a.repo->getInt(a.repo->scopedKeyFor("fs_sync_rver_d2", kSlot)));
  EXPECT_FALSE(a.repo->getInt(a.repo->scopedKeyFor("fs_sync_lver_d2", kSlot)));

  failing = false;
  const SyncInfo second = pass(a, {}, false);
  EXPECT_EQ(second.indexPeers, 1);
  EXPECT_EQ(second.failed, 0);
  EXPECT_EQ(peer.indexFetches(), 2);
  EXPECT_EQ(peer.fileFetches(), 2);
  EXPECT_EQ(readText(a.file("x.txt")), "hello");
  EXPECT_EQ(a.repo->getInt(a.repo->scopedKeyFor("fs_sync_rver_d2", kSlot)), 3);
}

// Only a pass whose index sync read the join flag and completed ends the
// join; a pass that read it unset, or settled by the version alone, leaves
// it for the next exchange.
TEST_F(SyncPassTest, TheJoinFlagBelongsToThePassThatUsedIt) {
  struct Row {
    const char* name;
    const char* key;
    bool setBefore;       // set before the pass
    bool setDuringFetch;  // set while the pass downloads
    bool settledFirst;    // passes until the version alone settles the peer
    bool pendingAfter;
  };
  const Row rows[] = {
      {"read and exchanged", "d1", true, false, false, false},
      {"set while the pass ran", "d3", false, true, false, true},
      {"settled by the version alone", "d4", false, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SyncDevice* d = nullptr;
    IndexPeer peer([&] {
      if (row.setDuringFetch) (void)d->repo->setFor(settings::kFsJoinPending, kSlot, true);
      return ScriptedServer::answer(200, "hello");
    });
    d = &device(row.key, "127.0.0.1", false);
    d->controller->peerCandidates().noteDirectEndpoints("d2", {peer.endpoint()});
    if (row.settledFirst) {
      bool shortcut = false;
      for (int i = 0; i < 5 && !shortcut; ++i) shortcut = pass(*d, {"d2"}, false).indexPeers == 0;
      ASSERT_TRUE(shortcut);
    }
    if (row.setBefore || row.settledFirst) (void)d->repo->setFor(settings::kFsJoinPending, kSlot, true);
    const SyncInfo info = pass(*d, {"d2"}, !row.settledFirst);
    EXPECT_EQ(info.kind, SyncInfoKind::done);
    EXPECT_EQ(info.indexPeers, row.settledFirst ? 0 : 1);
    EXPECT_EQ(d->repo->getFor(settings::kFsJoinPending, kSlot), row.pendingAfter);
  }
}

// A stop or the sync switch ends a pass that is under way: the download it
// waits on is cut, the pass ends before the stop returns, and nothing it
// holds writes on afterwards.
TEST_F(SyncPassTest, StopAndTheSyncSwitchEndARunningPass) {
  struct Row {
    const char* name;
    const char* key;
    bool stop;  // else the sync switch goes off
  };
  const Row rows[] = {{"stop", "d1", true}, {"sync off", "d3", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file never comes: the pass hangs on it.
    auto peer = std::make_unique<IndexPeer>([] { return std::nullopt; });
    SyncDevice& a = device(row.key, "127.0.0.1", false);
    a.controller->peerCandidates().noteDirectEndpoints("d2", {peer->endpoint()});
    clock_.advance(30'000);
    auto running = a.controller->syncWithDevices({"d2"}, true);
    ASSERT_TRUE(spinUntil([&] { return peer->fileFetches() == 1; }));
    const std::shared_ptr<FolderIndex> index = a.controller->index();
    if (row.stop) {
      // A pass asked for the moment the running one ends, while the stop
      // still waits for it (a wake from the relay, a kick), starts nothing
      // under the stopping server.
      int asked = -1;
      std::optional<QCoro::Task<void>> late;
      auto watch = a.controller->watch([&](const FileServerState& before, const FileServerState& now) {
        if (before.syncing && !now.syncing && !late) {
          asked = peer->requests();
          late.emplace(a.controller->syncWithDevices({"d2"}, true));
        }
      });
      waitFor(a.controller->stop());
      ASSERT_TRUE(late.has_value());
      waitFor(std::move(*late));
      EXPECT_FALSE(a.controller->syncInFlight());
      EXPECT_EQ(peer->requests(), asked);
    } else {
      waitFor(a.controller->setSyncEnabled(false));
      EXPECT_TRUE(spinUntil([&] { return !a.controller->syncInFlight(); }));
    }
    EXPECT_FALSE(a.state().syncing);
    // Ended by the user, not missed: the peer is not backed off.
    EXPECT_EQ(a.controller->peerMisses("d2"), 0);
    peer.reset();
    waitFor(std::move(running));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(a.file("x.txt"))));
    if (row.stop) {
      // The next start attaches a new index; the pass's is no longer held
      // by anyone but this test.
      waitFor(a.controller->start());
      EXPECT_NE(a.controller->index(), index);
      EXPECT_EQ(index.use_count(), 1);
    }
  }
}

TEST_F(SyncPassTest, LanDiscoveryFindsAPeerThatMoved) {
  SyncDevice& a = device("d1", "127.0.0.1", true);
  SyncDevice& b = device("d2", "127.0.0.7", true, {"b.txt"});
  SyncDevice& other = device("d3", "127.0.0.8", true);  // the account's device that was not missed
  const std::string port = std::to_string(b.state().boundPort);
  // d1 knows d2 under an address where nothing answers any more; the
  // port it knows is searched on every other host of its own network.
  a.controller->peerCandidates().noteDirectEndpoints("d2", {"127.0.0.9:" + port});
  a.controller->peerCandidates().noteDirectEndpoints("d3", {other.endpoint()});
  EXPECT_EQ(textOf(pass(a, {"d2"}, true)), "Other devices are offline (1)");
  ASSERT_TRUE(spinUntil([&] { return a.state().syncInfo.kind == SyncInfoKind::done; }, 120000))
      << textOf(a.state().syncInfo);
  EXPECT_EQ(textOf(a.state().syncInfo), "Synced with 1 device(s): \u21910 \u21931 \u27150; by index; direct: 1 (LAN)");
  EXPECT_EQ(a.controller->peerCandidates().exportEndpoints().at("d2").front(), b.endpoint());
  EXPECT_EQ(a.controller->peerMisses("d2"), 0);
  EXPECT_NE(a.repo->getFor(settings::kFsDirectEps, kSlot).value_or("").find(b.endpoint()), std::string::npos);
  spinUntil([&] { return a.controller->detachedInFlight() == 0; }, 60000);

  // Within 600 s of that search nothing is probed again.
  waitFor(b.controller->stop());
  pass(a, {"d2"}, true);
  EXPECT_EQ(a.state().syncInfo.kind, SyncInfoKind::allOffline);
  spinUntil([&] { return a.controller->detachedInFlight() == 0; }, 60000);
  EXPECT_EQ(a.state().syncInfo.kind, SyncInfoKind::allOffline);
}

}  // namespace
}  // namespace ql::test
