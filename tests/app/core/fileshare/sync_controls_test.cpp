// The sync controls: which keys a rescan and a reset remove for the first
// slot and for the others, a reset on a stopped server, the switch that
// writes nothing when unchanged, a rescan that reaches a backed-off peer at
// once with a full index, and the account kick.
#include "app/core/fileindex/folder_index.h"
#include "tests/app/core/fileshare/controller_fixture.h"
#include "tests/app/core/fileshare/sync_devices.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"

#include <QFileInfo>

#include <set>

namespace ql::test {
namespace {

std::set<std::string> syncKeys(PrefsStore& prefs) {
  std::set<std::string> out;
  for (const auto& k : prefs.keys()) {
    if (k.starts_with("fs_sync_")) out.insert(k);
  }
  return out;
}

TEST_F(ControllerTest, RescanAndResetRemoveOnlyTheirSlotsKeys) {
  const std::set<std::string> all{
      "fs_sync_rver_d2",        "fs_sync_lver_d2",       "fs_sync_manifest_d2",  // the first slot's
      "fs_sync_rver_d2::a::b",  "fs_sync_lver_d3::a::b", "fs_sync_manifest_d2::a::b", "fs_sync_rver_d2::a::bb",
      "fs_sync_lver_d2::a::bb", "fs_sync_indexed",       "fs_sync_devices::a::b"};
  struct Case {
    const char* slot;
    bool reset;  // else rescan
    std::set<std::string> removed;
  };
  const std::vector<Case> cases{
      {"a", false, {"fs_sync_rver_d2", "fs_sync_lver_d2"}},
      {"b", false, {"fs_sync_rver_d2::a::b", "fs_sync_lver_d3::a::b"}},
      {"a", true, {"fs_sync_lver_d2", "fs_sync_manifest_d2"}},
      {"b", true, {"fs_sync_lver_d3::a::b", "fs_sync_manifest_d2::a::b"}},
  };
  seedSlots({"a", "b", "bb"}, "a");
  for (const auto& c : cases) {
    for (const auto& k : all) (void)prefs_->setInt(k, 1);
    FileServerController& ctl = make(c.slot);
    // Stopped servers: the rescan's pass stops at its gates.
    test::waitFor(c.reset ? ctl.resetSyncIndex() : ctl.rescanAll());
    std::set<std::string> expected;
    for (const auto& k : all) {
      if (!c.removed.contains(k)) expected.insert(k);
    }
    EXPECT_EQ(syncKeys(*prefs_), expected) << c.slot << (c.reset ? " reset" : " rescan");
    EXPECT_FALSE(ctl.state().running);
  }
}

TEST_F(ControllerTest, ResettingAStoppedServersIndexEmptiesItsFileAndStartsNothing) {
  seedSlots({"a"}, "a");
  (void)prefs_->setString("fs_device_key", "d4");
  (void)prefs_->setBool("fs_index_migrated", true);
  const std::string root = folder("root");
  writeFile(root + "/f.txt");
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(root));
  test::waitFor(c.start());
  test::waitFor(c.index()->scan());
  test::waitFor(c.stop());
  const QString indexFile = dir_.filePath("support/fs_index_d4.json");
  ASSERT_TRUE(QFileInfo::exists(indexFile));

  test::waitFor(c.resetSyncIndex());
  EXPECT_FALSE(QFileInfo::exists(indexFile));
  EXPECT_FALSE(c.state().running);
  test::waitFor(c.start());
  ASSERT_NE(c.index(), nullptr);
  EXPECT_EQ(c.index()->find("f.txt"), nullptr) << "the next start attaches an empty index";
  EXPECT_EQ(c.index()->version(), 0);
}

TEST_F(ControllerTest, TheSyncSwitchWithItsCurrentValueWritesNothing) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  ASSERT_TRUE(c.state().syncEnabled);
  test::waitFor(c.setSyncEnabled(true));
  EXPECT_FALSE(prefs_->contains("fs_sync_devices"));
  test::waitFor(c.setSyncEnabled(false));
  EXPECT_EQ(prefs_->getBool("fs_sync_devices"), false);
  EXPECT_FALSE(c.state().syncEnabled);
}

using SyncControlsTest = SyncDevicesTest;

TEST_F(SyncControlsTest, ARescanReachesABackedOffPeerAtOnceWithItsWholeIndex) {
  SyncDevice& a = device("d1", "127.0.0.1", false, {"a.txt"});
  SyncDevice& b = device("d2", "127.0.0.2", false, {"b.txt"});
  a.controller->peerCandidates().noteDirectEndpoints("d2", {b.endpoint()});
  const std::vector<std::string> peers{"d1", "d2"};
  EXPECT_EQ(pass(a, peers, true).indexPeers, 1);
  pass(a, peers, false);
  ASSERT_EQ(pass(a, peers, false).indexPeers, 0) << "unchanged on both sides: settled by the version shortcut";

  // d2 goes away and is backed off; back again with a new file, unforced
  // passes still leave it alone.
  waitFor(b.controller->stop());
  EXPECT_EQ(pass(a, peers, false).kind, SyncInfoKind::allOffline);
  EXPECT_EQ(a.controller->peerMisses("d2"), 1);
  waitFor(b.controller->start());
  // Its route is healthy again (as after a change of the network); the peer
  // itself stays backed off.
  a.controller->peerCandidates().noteNetworkChanged();
  writeFile(b.file("new.txt"), "new on d2");
  waitFor(b.controller->index()->scan());
  pass(a, peers, false);
  EXPECT_EQ(readText(a.file("new.txt")), "<missing>");

  waitFor(a.controller->rescanAll());
  EXPECT_EQ(a.controller->peerMisses("d2"), 0);
  EXPECT_FALSE(a.controller->peerBackoffUntil("d2"));
  EXPECT_EQ(a.state().syncInfo.kind, SyncInfoKind::done);
  EXPECT_EQ(a.state().syncInfo.indexPeers, 1) << "the whole index, not the version";
  EXPECT_EQ(readText(a.file("new.txt")), "new on d2");
}

TEST(AccountKickTest, PassesTheAccountsDevicesOnALaterTurnOnlyOnceLoaded) {
  FakeFileServerControl c("a");
  using Value = AsyncValue<std::optional<BillingAccount>>;
  BillingAccount account;
  account.email = "team@example.com";
  account.devices = {BillingAccountDevice{.deviceId = 7}, BillingAccountDevice{.deviceId = 12, .isCurrent = true}};
  struct Case {
    const char* what;
    Value value;
    std::vector<std::string> args;  // none: no pass
  };
  const std::vector<Case> cases{
      {"loading", Value{}, {}},
      {"failed", Value::failed(std::make_exception_ptr(std::runtime_error("offline")), std::nullopt), {}},
      {"no account", Value::ready(std::nullopt), {}},
      {"devices 7 and 12", Value::ready(account), {"d7", "d12", "force"}},
  };
  for (const auto& k : cases) {
    c.clearCalls();
    c.kickAccountSync(k.value, true);
    EXPECT_EQ(c.count("syncWithDevices"), 0) << k.what << ": not in the same turn";
    spinTurns(5);
    const auto calls = c.callsOf("syncWithDevices");
    if (k.args.empty()) {
      EXPECT_TRUE(calls.empty()) << k.what;
    } else {
      ASSERT_EQ(calls.size(), 1u) << k.what;
      EXPECT_EQ(calls[0].args, k.args) << k.what;
    }
  }
}

}  // namespace
}  // namespace ql::test
