/*
 * Checks the two notifiers that publish stored settings to listeners. A split tunnel change is
 * stored, then published, then handed to the reapply callback, and a failure at one step keeps the
 * later ones from happening. FakeTunnel supplies that callback and records what the store held at
 * each restart. The liveness notifier writes a mark and then publishes a newly read set of dead
 * ids, so its state is a snapshot that can lag behind the clock.
 */
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/split_tunnel_notifier.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/settings/repository_fixture.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace ql {
namespace {

using test::wait;

// Stands in for the VPN controller's restart of a running tunnel.
struct FakeTunnel {
  bool up = false;
  int restarts = 0;
  bool failRestart = false;
  // Read from the store during the restart, not passed in, so it shows that the new value was
  // written before the tunnel was restarted.
  std::vector<SplitTunnelConfig> seenAtRestart;
  // Not owned; it has to be pointed at the new store whenever a test replaces repo.
  const SettingsStore* settings = nullptr;

  SplitTunnelNotifier::Reapply reapply() {
    // The callback captures this, so the FakeTunnel must outlive the notifiers that hold it.
    return [this]() -> QCoro::Task<void> {
      if (!up) co_return;
      QTimer t;
      t.setSingleShot(true);
      t.start(5);
      co_await t;  // stopping and connecting take a while
      if (failRestart) throw std::runtime_error("engine did not start");
      ++restarts;
      seenAtRestart.push_back(settings->getSplitTunnel());
    };
  }
};

class SplitTunnelNotifierTest : public test::RepositoryTest {
 protected:
  SplitTunnelNotifierTest() { tunnel.settings = repo.get(); }
  std::unique_ptr<SplitTunnelNotifier> make() { return std::make_unique<SplitTunnelNotifier>(*repo, tunnel.reapply()); }
  FakeTunnel tunnel;
};

TEST_F(SplitTunnelNotifierTest, FirstEnableStoresTheFullDefaultObject) {
  auto n = make();
  EXPECT_EQ(n->state().get().valueOrThrow(), SplitTunnelConfig{});
  wait(n->setEnabled(true));
  EXPECT_EQ(repo->getString(settings::kSplitTunnel.key), R"({"enabled":true,"mode":"exclude","packages":[]})");
  EXPECT_EQ(tunnel.restarts, 0);  // no tunnel: nothing restarted
}

TEST_F(SplitTunnelNotifierTest, RapidChangesEachBuildOnThePreviousOne) {
  tunnel.up = true;
  auto n = make();
  std::vector<SplitTunnelConfig> published;
  auto sub =
      n->state().subscribe([&](const auto&, const SplitTunnelNotifier::State& s) { published.push_back(*s.value); });
  // All four changes are started before the first is waited for, while a restart takes at least 5
  // ms. Each must therefore start from the result of the one before: the list a, b, a is set,
  // enabled, switched to include, and then loses both copies of a, leaving only b.
  auto a = n->setPackages({"a.exe", "b.exe", "a.exe"});
  auto b = n->setEnabled(true);
  auto c = n->setMode(SplitTunnelMode::include);
  auto d = n->removePackage("a.exe");
  wait(std::move(a));
  wait(std::move(b));
  wait(std::move(c));
  wait(std::move(d));
  const SplitTunnelConfig last{true, SplitTunnelMode::include, {"b.exe"}};
  EXPECT_EQ(n->state().get().valueOrThrow(), last);
  EXPECT_EQ(repo->getSplitTunnel(), last);
  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published[0].packages(), (std::vector<std::string>{"a.exe", "b.exe", "a.exe"}));
  EXPECT_EQ(published[2], (SplitTunnelConfig{true, SplitTunnelMode::include, {"a.exe", "b.exe", "a.exe"}}));
  EXPECT_EQ(tunnel.restarts, 4);
  EXPECT_EQ(tunnel.seenAtRestart.back(), last);

  // Clearing empties the package list only; the enabled flag and the mode stay.
  wait(n->clear());
  EXPECT_EQ(repo->getSplitTunnel(), (SplitTunnelConfig{true, SplitTunnelMode::include, {}}));
}

TEST_F(SplitTunnelNotifierTest, UnreadableStoredValueBlocksChangesAndStays) {
  // Mode names are case-sensitive, so this value cannot be read. The notifier holds the error, and
  // a change is refused because it would overwrite the stored text with defaults.
  wait(repo->setString(settings::kSplitTunnel.key, R"({"mode":"EXCLUDE"})"));
  auto n = make();
  EXPECT_TRUE(n->state().get().hasError());
  EXPECT_THROW(wait(n->setEnabled(true)), FormatError);
  EXPECT_EQ(repo->getString(settings::kSplitTunnel.key), R"({"mode":"EXCLUDE"})");
}

TEST_F(SplitTunnelNotifierTest, RestartErrorReachesCallerAfterTheValueIsStoredAndPublished) {
  tunnel.up = true;
  tunnel.failRestart = true;
  auto n = make();
  EXPECT_THROW(wait(n->setEnabled(true)), std::runtime_error);
  // The failed restart does not roll the change back: store and state both keep the new value.
  EXPECT_TRUE(repo->getSplitTunnel().enabled());
  EXPECT_TRUE(n->state().get().valueOrThrow().enabled());
}

TEST_F(SplitTunnelNotifierTest, FailedWriteNeitherPublishesNorRestarts) {
  tunnel.up = true;
  auto n = make();
  // A regular file in place of the preferences folder makes writes fail.
  prefs.reset();
  repo.reset();
  QFile::remove(prefsPath());
  QDir(dir_.path()).mkpath("sub");
  QFile blocker(dir_.filePath("sub/block"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  prefs = std::make_unique<PrefsStore>(dir_.filePath("sub/block/prefs.json"));
  repo = std::make_unique<SettingsStore>(*prefs, secure, clock);
  tunnel.settings = repo.get();
  // The notifier is bound to the store it was made with, so a new one is needed for the replaced
  // repo.
  n = make();
  EXPECT_THROW(wait(n->setEnabled(true)), StorageError);
  EXPECT_FALSE(n->state().get().valueOrThrow().enabled());
  EXPECT_EQ(tunnel.restarts, 0);
}

class LivenessNotifierTest : public test::RepositoryTest {};

TEST_F(LivenessNotifierTest, PublishesAfterEachMark) {
  // Marked before the notifier exists, to show that its first state is read from the store.
  wait(repo->setServerDead("s1", true));
  ServerLivenessNotifier n(*repo);
  EXPECT_EQ(n.state().get(), std::set<std::string>{"s1"});
  wait(n.mark("s2", true));
  EXPECT_EQ(n.state().get(), (std::set<std::string>{"s1", "s2"}));
  wait(n.mark("s1", false));
  EXPECT_EQ(n.state().get(), std::set<std::string>{"s2"});
  // Time alone does not change the published set; the next mark does.
  clock.advance(SettingsStore::kDeadWindowMs + 1);
  EXPECT_EQ(n.state().get(), std::set<std::string>{"s2"});
  EXPECT_TRUE(repo->getDeadServerIds().empty());
  const auto before = repo->getString(settings::kServersLiveness.key);
  wait(n.mark("", true));
  EXPECT_EQ(repo->getString(settings::kServersLiveness.key), before);
  // Marking s3 alive adds no dead id, but publishing reads the set again, and s2 is by now past
  // the dead window.
  wait(n.mark("s3", false));
  EXPECT_TRUE(n.state().get().empty());
}

}  // namespace
}  // namespace ql
