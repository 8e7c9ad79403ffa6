// Index-based sync against a peer whose answers the test scripts: hostile
// index paths, a local edit in the middle of a download, failing transfers,
// cancellation.

#include "app/core/sync/indexed_sync_service.h"
#include "tests/app/core/sync/sync_devices.h"
#include "tests/support/dav/scripted_server.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace ql {
namespace {

using test::ScriptedRequest;
using test::ScriptedServer;
using test::SyncGroup;

struct PeerFile {
  std::string path;
  QByteArray content;
  std::map<std::string, std::int64_t> version;
  std::int64_t ageMs = 60'000;                      // how long before now it was written
  std::optional<std::int64_t> size = std::nullopt;  // announced instead of the content's
};

// The sync endpoint's answer for the files.
QByteArray indexAnswer(const std::string& device, const std::vector<PeerFile>& files) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& f : files) {
    rows.push_back({f.path, f.size.value_or(f.content.size()), test::nowMs() - f.ageMs,
                    test::sha256Hex(f.content).toStdString(), f.version, 0, 0, 0});
  }
  const nlohmann::json doc = {{"v", 2}, {"device", device}, {"version", 1}, {"files", rows}};
  return ScriptedServer::answer(200, QByteArray::fromStdString(doc.dump()), "Content-Type: application/json\r\n");
}

// A peer (by default "d2") serving `files`; `onGet` may act before a file's
// answer and replace it.
class ScriptedPeer {
 public:
  using OnGet = std::function<std::optional<QByteArray>(const QByteArray& target)>;
  ScriptedPeer(std::vector<PeerFile> files, OnGet onGet = {}, std::string device = "d2")
      : device_(std::move(device)),
        files_(std::move(files)),
        onGet_(std::move(onGet)),
        server_([this](const ScriptedRequest& r) { return answer(r); }) {}

  GlobalPeer peer() {
    auto client = std::make_shared<WebDavDavClient>(test::kSyncUser, test::kSyncPassword, true, false);
    const auto index = test::waitFor(client->fetchIndex(server_.url(), {}, {}));
    EXPECT_TRUE(index);
    return GlobalPeer{device_, index.value_or(RemoteIndex{}), client, server_.url()};
  }
  QList<QByteArray> fileRequests() const {
    QList<QByteArray> out;
    for (const auto& r : server_.requests()) {
      if (!r.target.contains("syncindex")) out << r.target;
    }
    return out;
  }

 private:
  std::optional<QByteArray> answer(const ScriptedRequest& r) {
    if (r.target.startsWith("/?syncindex")) return indexAnswer(device_, files_);
    if (onGet_) {
      if (auto reply = onGet_(r.target)) return reply;
    }
    for (const auto& f : files_) {
      if (r.target == "/" + QUrl::toPercentEncoding(QString::fromStdString(f.path), "/")) {
        return ScriptedServer::answer(200, f.content);
      }
    }
    return ScriptedServer::answer(404);
  }

  std::string device_;
  std::vector<PeerFile> files_;
  OnGet onGet_;
  ScriptedServer server_;
};

IndexedSyncResult runPass(test::SyncDevice& device, std::vector<GlobalPeer> peers,
                          const std::shared_ptr<FileHashCache>& hashes, std::shared_ptr<SyncCancel> cancel = {},
                          IndexedSyncService::Progress progress = {}) {
  IndexedSyncService::Options options;
  options.hashes = hashes.get();
  options.cancel = std::move(cancel);
  IndexedSyncService service(false, device.index(), device.trash(), options);
  return test::waitFor(service.syncGlobal(device.root(), std::move(progress), std::move(peers)));
}

IndexedSyncResult runPass(test::SyncDevice& device, GlobalPeer peer, const std::shared_ptr<FileHashCache>& hashes,
                          std::shared_ptr<SyncCancel> cancel = {}, IndexedSyncService::Progress progress = {}) {
  std::vector<GlobalPeer> peers;
  peers.push_back(std::move(peer));
  return runPass(device, std::move(peers), hashes, std::move(cancel), std::move(progress));
}

// A download never replaces a local file that changed after the plan was
// made: the local file stays and the peer's content is kept beside it.
TEST(IndexedSyncScripted, LocalChangeAfterPlanningSurvives) {
  for (const bool existedBefore : {true, false}) {
    SCOPED_TRACE(existedBefore ? "edited during the download" : "created during the download");
    SyncGroup g({"d1"});
    test::SyncDevice& d1 = g[0];
    std::map<std::string, std::int64_t> version{{"d2", 5}};
    if (existedBefore) {
      d1.write("report.txt", "local v1", test::nowMs() - 3'600'000);
      test::waitFor(d1.index()->scan());
      // The peer's edit follows the local one.
      version.insert(d1.index()->find("report.txt")->version.counters().begin(),
                     d1.index()->find("report.txt")->version.counters().end());
    }
    ScriptedPeer peer({{"report.txt", "peer v2", version}}, [&](const QByteArray& target) -> std::optional<QByteArray> {
      if (target == "/report.txt") d1.write("report.txt", "edited here while it downloaded");
      return std::nullopt;
    });
    const IndexedSyncResult r = runPass(d1, peer.peer(), g.hashes());
    EXPECT_EQ(r.failed, 0) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.downloaded, 0);
    EXPECT_EQ(r.conflicts, 1);
    EXPECT_EQ(d1.read("report.txt"), "edited here while it downloaded");
    EXPECT_EQ(d1.read("report.sync-conflict-d2.txt"), "peer v2");
    EXPECT_EQ(d1.tree().size(), 2u);
  }
}

// The winning rule is not transitive across mixed orders: here d2's record
// dominates ours, d3's beats d2's by its later edit, and ours beats d3's by
// an even later one. Ours stays and absorbs d3's vector, so d3 will take it
// over without seeing a conflict: its edit is kept here as its copy first.
TEST(IndexedSyncScripted, LocalWinOverTheGlobalWinnerKeepsTheLosingEdit) {
  SyncGroup g({"d1"});
  test::SyncDevice& d1 = g[0];
  d1.write("x.txt", "ours, edited last", test::nowMs() - 60'000);
  test::waitFor(d1.index()->scan());
  std::map<std::string, std::int64_t> dominating = d1.index()->find("x.txt")->version.counters();
  dominating["d2"] = 5;
  ScriptedPeer d2({{"x.txt", "d2, dominates ours", dominating, 30 * 60'000}});
  ScriptedPeer d3({{"x.txt", "d3, concurrent with both", {{"d3", 7}}, 10 * 60'000}}, {}, "d3");
  std::vector<GlobalPeer> peers{d2.peer(), d3.peer()};
  const IndexedSyncResult r = runPass(d1, std::move(peers), g.hashes());
  EXPECT_EQ(r.failed, 0) << (r.errors.empty() ? "" : r.errors.front());
  EXPECT_EQ(r.conflicts, 1);
  EXPECT_EQ(d1.read("x.txt"), "ours, edited last");
  EXPECT_EQ(d1.read("x.sync-conflict-d3.txt"), "d3, concurrent with both");
  // Our record now dominates d3's.
  EXPECT_EQ(d1.index()->find("x.txt")->version.compareTo(VersionVector({{"d3", 7}})), VvOrder::newer);
}

// Paths from a peer's index become local paths only when they are safe
// relative paths, and a local link out of the root never carries a write out
// of it.
TEST(IndexedSyncScripted, HostileIndexPathsStayInsideTheRoot) {
  SyncGroup g({"d1"});
  test::SyncDevice& d1 = g[0];
  const QString outer = QFileInfo(d1.root()).absolutePath();
  ASSERT_TRUE(QDir().mkpath(outer + "/outside"));
  ASSERT_TRUE(QFile::link(outer + "/outside", d1.path("out")));
  ScriptedPeer peer({{"../escape.txt", "x", {{"d2", 1}}},
                     {"a/../../escape.txt", "x", {{"d2", 1}}},
                     {"..\\escape.txt", "x", {{"d2", 1}}},
                     {"/abs.txt", "x", {{"d2", 1}}},
                     {"CON.txt", "x", {{"d2", 1}}},
                     {"a:b.txt", "x", {{"d2", 1}}},
                     {"out/x.txt", "through the link", {{"d2", 1}}},
                     {"ok/fine.txt", "fine", {{"d2", 1}}}});
  const IndexedSyncResult r = runPass(d1, peer.peer(), g.hashes());
  EXPECT_EQ(r.downloaded, 1);
  EXPECT_EQ(r.failed, 1);  // the link's path
  EXPECT_EQ(d1.read("ok/fine.txt"), "fine");
  EXPECT_EQ(peer.fileRequests(), QList<QByteArray>{"/ok/fine.txt"});
  EXPECT_EQ(QDir(outer).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"outside", "root", "support"}));
  EXPECT_TRUE(QDir(outer + "/outside").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(IndexedSyncScripted, FailuresAreCountedAndTheFirstFiftyKept) {
  SyncGroup g({"d1"});
  std::vector<PeerFile> files;
  for (int i = 0; i < 60; ++i) {
    files.push_back({"f" + std::to_string(i) + ".txt", "content " + QByteArray::number(i), {{"d2", 1}}});
  }
  ScriptedPeer peer(files, [](const QByteArray&) { return ScriptedServer::answer(500); });
  const IndexedSyncResult r = runPass(g[0], peer.peer(), g.hashes());
  EXPECT_EQ(r.failed, 60);
  EXPECT_EQ(r.downloaded, 0);
  ASSERT_EQ(r.errors.size(), IndexedSyncService::kMaxErrors);
  EXPECT_EQ(r.failuresByDevice, (std::map<std::string, int>{{"d2", 60}}));
  EXPECT_EQ(r.errors.front().rfind("f", 0), 0u);
  EXPECT_NE(r.errors.front().find(".txt: "), std::string::npos);
  // Nothing half-received is left behind.
  EXPECT_TRUE(QDir(g[0].root()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(IndexedSyncScripted, CancelStopsTakingNewFiles) {
  SyncGroup g({"d1"});
  // More files than the pass has workers, so some are left to not take.
  const int count = 3 * IndexedSyncService::kWorkers;
  std::vector<PeerFile> files;
  for (int i = 0; i < count; ++i) {
    files.push_back({"f" + std::to_string(i) + ".txt", "content " + QByteArray::number(i), {{"d2", 1}}});
  }
  const auto cancel = SyncCancel::make();
  ScriptedPeer peer(files, [&](const QByteArray&) -> std::optional<QByteArray> {
    cancel->cancel();
    return std::nullopt;
  });
  const IndexedSyncResult first = runPass(g[0], peer.peer(), g.hashes(), cancel);
  EXPECT_TRUE(first.cancelled);
  EXPECT_GE(first.downloaded, 1);
  EXPECT_LE(first.downloaded, IndexedSyncService::kWorkers);
  EXPECT_EQ(first.failed, 0);

  ScriptedPeer again(files);
  const IndexedSyncResult second = runPass(g[0], again.peer(), g.hashes());
  EXPECT_FALSE(second.cancelled);
  EXPECT_EQ(first.downloaded + second.downloaded, count);
  EXPECT_EQ(g[0].tree().size(), std::size_t(count));
}

// Sizes and counters no device writes: sizes near the type's maximum keep
// the pass's progress sums at the maximum (they overflowed before), and a
// row whose counter for this device is near it is refused, so the next local
// edit cannot wrap below the peer's copy and lose to it.
TEST(IndexedSyncScripted, HugeSizesAndCountersFromAPeerStayHarmless) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  SyncGroup g({"d1"});
  test::SyncDevice& d1 = g[0];
  d1.write("v.txt", "local", test::nowMs() - 3'600'000);
  // A folder deleted here that the peer has as a newer file: that file is
  // taken through the folder plan, whose sum must saturate as well.
  ASSERT_TRUE(QDir().mkpath(d1.path("c.bin")));
  test::waitFor(d1.index()->scan());
  ASSERT_TRUE(QDir(d1.path("c.bin")).removeRecursively());
  test::waitFor(d1.index()->scan());
  ScriptedPeer peer({{"a.bin", "peer text", {{"d2", 5}}, 60'000, kMax},
                     {"b.bin", "peer text", {{"d2", 5}}, 60'000, kMax},
                     {"c.bin", "peer text", {{"d1", test::nowMs() + 3'600'000}, {"d2", 5}}, 60'000, kMax},
                     {"v.txt", "peer text", {{"d1", kMax}, {"d2", 3}}}});
  const GlobalPeer remote = peer.peer();
  EXPECT_EQ(remote.index.files.count("v.txt"), 0u);
  std::int64_t lastTotal = 0;
  std::int64_t lastDone = 0;
  const IndexedSyncResult r = runPass(d1, remote, g.hashes(), {}, [&](std::int64_t done, std::int64_t total) {
    lastDone = done;
    lastTotal = total;
  });
  EXPECT_EQ(lastTotal, kMax);
  EXPECT_GE(lastDone, 0);
  EXPECT_EQ(r.downloaded, 0);
  EXPECT_EQ(r.failed, 3);  // the bodies are not as long as announced
  EXPECT_EQ(d1.read("v.txt"), "local");
  EXPECT_FALSE(QFileInfo::exists(d1.path("a.bin")));
}

}  // namespace
}  // namespace ql
