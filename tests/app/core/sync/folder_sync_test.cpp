// Walk-based sync against real WebDAV servers without an index on 127.0.0.1
// (the project's own in no-index mode and rclone), and against a hostile
// stand-in.

#include "app/core/fileindex/file_trash.h"
#include "app/core/sync/folder_sync_service.h"
#include "tests/app/core/sync/sync_devices.h"
#include "tests/support/dav/dav_peers.h"
#include "tests/support/dav/scripted_server.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

using test::readBytes;
using test::writeBytes;

const std::int64_t kHour = 3'600'000;

struct PeerKind {
  const char* name;
  std::function<std::unique_ptr<test::DavPeer>()> start;
  bool offersHashes;
};

void PrintTo(const PeerKind& kind, std::ostream* os) { *os << kind.name; }

class WalkSync : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    peer_ = GetParam().start();
    ASSERT_FALSE(peer_->url().isEmpty()) << peer_->failure().toStdString();
    QDir().mkpath(root());
    FileHashCache::Options o;
    o.supportDir = cacheDir_.path();
    hashes_ = std::make_unique<FileHashCache>(o);
    trash_ = std::make_shared<FileTrash>(root().toStdString(), 30);
  }

  QString root() const { return local_.path() + "/root"; }
  QString remote() const { return peer_->root(); }

  SyncResult walk(std::set<std::string> manifest) {
    FolderSyncService::Options o;
    o.hashes = hashes_.get();
    FolderSyncService service(o);
    return test::waitFor(
        service.syncFolder(std::move(manifest), root(), test::kSyncPassword, peer_->url(), trash_, test::kSyncUser));
  }

  std::unique_ptr<test::DavPeer> peer_;
  QTemporaryDir local_;
  QTemporaryDir cacheDir_;
  std::unique_ptr<FileHashCache> hashes_;
  std::shared_ptr<FileTrash> trash_;
};

TEST_P(WalkSync, CopiesBothWaysThenFollowsDeletionsAndNewerEdits) {
  writeBytes(root() + "/l1.txt", "local one");
  writeBytes(root() + "/sub/l2.txt", "local two");
  writeBytes(root() + "/новая папка/l3.txt", "local three");
  writeBytes(remote() + "/r1.txt", "remote one");
  writeBytes(remote() + "/rsub/deeper/r2.txt", "remote two");
  writeBytes(root() + "/.hidden", "never sent");

  // A first walk copies each side's files to the other and deletes nothing.
  const SyncResult first = walk({});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.uploaded, 3);
  EXPECT_EQ(first.downloaded, 2);
  EXPECT_EQ(first.deleted, 0);
  EXPECT_EQ(first.manifest,
            (std::set<std::string>{"l1.txt", "sub/l2.txt", "новая папка/l3.txt", "r1.txt", "rsub/deeper/r2.txt"}));
  EXPECT_EQ(test::treeOf(root()), test::treeOf(remote()));
  EXPECT_FALSE(QFileInfo::exists(remote() + "/.hidden"));

  // Deleted on either side since the last walk: deleted on the other (here
  // into the trash).
  ASSERT_TRUE(QFile::remove(root() + "/l1.txt"));
  ASSERT_TRUE(QFile::remove(remote() + "/r1.txt"));
  const SyncResult second = walk(first.manifest);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.deleted, 2);
  EXPECT_EQ(second.uploaded + second.downloaded, 0);
  EXPECT_FALSE(QFileInfo::exists(remote() + "/l1.txt"));
  EXPECT_FALSE(QFileInfo::exists(root() + "/r1.txt"));
  EXPECT_EQ(second.manifest, (std::set<std::string>{"sub/l2.txt", "новая папка/l3.txt", "rsub/deeper/r2.txt"}));
  EXPECT_EQ(test::treeOf(root()), test::treeOf(remote()));

  // Two different copies: the later one wins, either way.
  const std::int64_t now = test::nowMs();
  writeBytes(root() + "/sub/l2.txt", "edited here, longer", now - kHour);
  ASSERT_TRUE(setMtimeMs((remote() + "/sub/l2.txt").toStdString(), now - 2 * kHour));
  writeBytes(remote() + "/rsub/deeper/r2.txt", "edited there, longer", now - kHour);
  ASSERT_TRUE(setMtimeMs((root() + "/rsub/deeper/r2.txt").toStdString(), now - 2 * kHour));
  const SyncResult third = walk(second.manifest);
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(third.uploaded, 1);
  EXPECT_EQ(third.downloaded, 1);
  EXPECT_EQ(readBytes(remote() + "/sub/l2.txt"), "edited here, longer");
  EXPECT_EQ(readBytes(root() + "/rsub/deeper/r2.txt"), "edited there, longer");
  EXPECT_EQ(third.manifest, second.manifest);

  // Nothing left to do.
  const SyncResult fourth = walk(third.manifest);
  EXPECT_EQ(fourth.uploaded + fourth.downloaded + fourth.deleted, 0);
}

// Copies of equal size are compared by content when the peer offers a hash;
// without one, equal sizes count as identical and the edit stays where it is.
TEST_P(WalkSync, SameSizeEditsNeedThePeersHash) {
  const std::int64_t now = test::nowMs();
  writeBytes(root() + "/same.txt", "0123456789", now - 2 * kHour);
  writeBytes(remote() + "/same.txt", "abcdefghij", now - kHour);
  const SyncResult r = walk({"same.txt"});
  ASSERT_TRUE(r.ok);
  if (GetParam().offersHashes) {
    EXPECT_EQ(r.downloaded, 1);
    EXPECT_EQ(readBytes(root() + "/same.txt"), "abcdefghij");
  } else {
    EXPECT_EQ(r.downloaded, 0);
    EXPECT_EQ(readBytes(root() + "/same.txt"), "0123456789");
  }
  EXPECT_EQ(r.manifest, (std::set<std::string>{"same.txt"}));
}

// A file on one side and a folder of the same name on the other are left
// alone; the trash folder at the top is never walked.
TEST_P(WalkSync, FileAgainstFolderAndTheTrashAreLeftAlone) {
  writeBytes(root() + "/clash/inside.txt", "local folder");
  writeBytes(remote() + "/clash", "remote file");
  writeBytes(root() + "/Корзина/old~20240101-000000.txt", "trashed");
  const SyncResult r = walk({});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.uploaded + r.downloaded, 0);
  EXPECT_TRUE(r.manifest.empty());
  EXPECT_EQ(readBytes(remote() + "/clash"), "remote file");
  EXPECT_FALSE(QFileInfo::exists(remote() + "/Корзина"));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, WalkSync,
    ::testing::Values(PeerKind{"own",
                               [] {
                                 test::OwnServerOptions o;
                                 o.index = false;
                                 return test::startOwnServer(test::kSyncUser, test::kSyncPassword, o);
                               },
                               true},
                      PeerKind{"rclone", [] { return test::startRclone(test::kSyncUser, test::kSyncPassword); },
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

QByteArray multistatus(const QList<QByteArray>& responses) {
  QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">";
  for (const auto& r : responses) body += r;
  return body + "</d:multistatus>";
}

QByteArray folderRow(const QByteArray& href, const QByteArray& display = {}) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" +
         (display.isEmpty() ? QByteArray() : "<d:displayname>" + display + "</d:displayname>") +
         "<d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>";
}

QByteArray fileRow(const QByteArray& href, const QByteArray& display, int size) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:displayname>" + display +
         "</d:displayname><d:resourcetype/><d:getcontentlength>" + QByteArray::number(size) +
         "</d:getcontentlength><d:getlastmodified>Mon, 01 Jan 2024 00:00:00 GMT</d:getlastmodified>"
         "</d:prop></d:propstat></d:response>";
}

TEST(WalkSyncHostile, CraftedNamesCannotWriteOutsideTheRoot) {
  QTemporaryDir outer;
  const QString root = outer.path() + "/root";
  QDir().mkpath(root);
  QList<QByteArray> gets;
  test::ScriptedServer server([&](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND" && r.target == "/") {
      return test::ScriptedServer::answer(
          207, multistatus({folderRow("/"), fileRow("/good.txt", "../../evil.txt", 4),
                            fileRow("/..%2Fescape.txt", "escape.txt", 1), fileRow("/a%5C..%5Cb.txt", "b.txt", 1),
                            fileRow("/CON", "CON", 1), folderRow("/sub/", "../../evildir")}));
    }
    if (r.method == "PROPFIND" && r.target == "/sub/") {
      return test::ScriptedServer::answer(207, multistatus({folderRow("/sub/"), fileRow("/sub/x.txt", "/etc/passwd", 1),
                                                            fileRow("/sub/..%2F..%2Fup.txt", "up.txt", 1)}));
    }
    if (r.method == "GET") {
      gets << r.target;
      if (r.target == "/good.txt") return test::ScriptedServer::answer(200, "good");
      if (r.target == "/sub/x.txt") return test::ScriptedServer::answer(200, "x");
      return test::ScriptedServer::answer(200, "evil");
    }
    return test::ScriptedServer::answer(500);
  });
  QTemporaryDir cacheDir;
  FileHashCache::Options cacheOptions;
  cacheOptions.supportDir = cacheDir.path();
  FileHashCache hashes(cacheOptions);
  FolderSyncService::Options o;
  o.hashes = &hashes;
  FolderSyncService service(o);
  const SyncResult r = test::waitFor(service.syncFolder({}, root, "pw", server.url(), {}, "u"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.manifest, (std::set<std::string>{"good.txt", "sub/x.txt"}));
  std::sort(gets.begin(), gets.end());
  EXPECT_EQ(gets, (QList<QByteArray>{"/good.txt", "/sub/x.txt"}));
  EXPECT_EQ(test::treeOf(root),
            (std::map<QString, QString>{{"good.txt", test::sha256Hex("good")}, {"sub/x.txt", test::sha256Hex("x")}}));
  EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"root"});
}

// A newer remote copy never replaces a local file edited while it downloads.
TEST(WalkSyncHostile, LocalEditDuringTheDownloadStays) {
  QTemporaryDir local;
  writeBytes(local.path() + "/doc.txt", "old local", test::nowMs() - 10 * kHour);
  test::ScriptedServer server([&](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND") {
      return test::ScriptedServer::answer(
          207, multistatus({folderRow("/"), fileRow("/doc.txt", "doc.txt", 16).replace("2024", "2099")}));
    }
    writeBytes(local.path() + "/doc.txt", "edited meanwhile");
    return test::ScriptedServer::answer(200, "newer remote one");
  });
  FolderSyncService service;
  const SyncResult r = test::waitFor(service.syncFolder({"doc.txt"}, local.path(), "pw", server.url(), {}, "u"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.downloaded, 0);
  EXPECT_EQ(readBytes(local.path() + "/doc.txt"), "edited meanwhile");
  EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

TEST(WalkSyncHostile, RefusalOnTheFirstListingChangesNothing) {
  QTemporaryDir local;
  test::ScriptedServer server([](const test::ScriptedRequest&) { return test::ScriptedServer::answer(403); });
  FolderSyncService service;
  const std::set<std::string> manifest{"kept.txt"};
  const SyncResult r = test::waitFor(service.syncFolder(manifest, local.path(), "pw", server.url(), {}, "u"));
  EXPECT_TRUE(r.refused);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.manifest, manifest);
  EXPECT_EQ(server.requests().size(), 1);
}

// A hash cache of the test's own, so no walk here touches the shared one.
struct OwnHashes {
  explicit OwnHashes(const QString& dir) {
    FileHashCache::Options o;
    o.supportDir = dir;
    cache = std::make_unique<FileHashCache>(o);
  }
  std::unique_ptr<FileHashCache> cache;
};

SyncResult walkWith(FileHashCache& hashes, std::set<std::string> manifest, const QString& root, const QString& url,
                    std::shared_ptr<FileTrash> trash = {}) {
  FolderSyncService::Options o;
  o.hashes = &hashes;
  FolderSyncService service(o);
  return test::waitFor(service.syncFolder(std::move(manifest), root, "pw", url, std::move(trash), "u"));
}

QList<QByteArray> requestsOf(const test::ScriptedServer& server, const QByteArray& method) {
  QList<QByteArray> out;
  for (const auto& r : server.requests())
    if (r.method == method) out << r.target;
  return out;
}

// The relay answers 404 while the peer's agent is away. A sub-folder the
// parent listing has just shown and that then answers 404 ends the walk: its
// files stay here, and the next walk (with the old manifest, the peer back)
// deletes nothing on the peer.
TEST(WalkSyncScripted, SubFolder404AfterItsListingIsAnErrorNotADeletion) {
  QTemporaryDir local;
  QTemporaryDir cacheDir;
  OwnHashes hashes(cacheDir.path());
  writeBytes(local.path() + "/docs/b.txt", "bb");
  writeBytes(local.path() + "/docs/new.txt", "new");
  bool away = true;
  test::ScriptedServer server([&](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND" && r.target == "/")
      return test::ScriptedServer::answer(207, multistatus({folderRow("/"), folderRow("/docs/")}));
    if (away) return test::ScriptedServer::answer(404);
    if (r.method == "PROPFIND" && r.target == "/docs/")
      return test::ScriptedServer::answer(207, multistatus({folderRow("/docs/"), fileRow("/docs/b.txt", "b.txt", 2)}));
    if (r.method == "PUT") return test::ScriptedServer::answer(201);
    return test::ScriptedServer::answer(500);
  });
  const std::set<std::string> manifest{"docs/b.txt"};
  auto trash = std::make_shared<FileTrash>(local.path().toStdString(), 30);
  EXPECT_ANY_THROW(walkWith(*hashes.cache, manifest, local.path(), server.url(), trash));
  EXPECT_EQ(readBytes(local.path() + "/docs/b.txt"), "bb");
  EXPECT_TRUE(test::treeOf(QString::fromStdString(trash->trashDir())).empty());

  away = false;
  const SyncResult second = walkWith(*hashes.cache, manifest, local.path(), server.url(), trash);
  ASSERT_TRUE(second.ok);
  EXPECT_TRUE(requestsOf(server, "DELETE").isEmpty());
  EXPECT_EQ(requestsOf(server, "PUT"), QList<QByteArray>{"/docs/new.txt"});
  EXPECT_EQ(second.manifest, (std::set<std::string>{"docs/b.txt", "docs/new.txt"}));
  EXPECT_EQ(readBytes(local.path() + "/docs/b.txt"), "bb");
}

// Runs a block with the effective user "nobody", so that a folder at mode
// 000 cannot be read even when the tests run as root (seteuid applies to
// every thread of the process).
class AsNobody {
 public:
  explicit AsNobody(const QString& tree) {
    if (::geteuid() != 0) return;
    QDirIterator it(tree, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    (void)::chown(QFile::encodeName(tree).constData(), kNobody, kNobody);
    while (it.hasNext()) (void)::chown(QFile::encodeName(it.next()).constData(), kNobody, kNobody);
    switched_ = ::seteuid(kNobody) == 0;
  }
  ~AsNobody() {
    if (switched_) (void)::seteuid(0);
  }
  bool ok() const { return ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

// A local folder that cannot be read is not an empty one: the walk ends with
// an error and the peer's copies of its files stay.
TEST(WalkSyncScripted, UnreadableLocalFolderEndsTheWalk) {
  QTemporaryDir local;
  writeBytes(local.path() + "/root/docs/a.txt", "aa");
  writeBytes(local.path() + "/root/top.txt", "tt");
  const QString root = local.path() + "/root";
  test::ScriptedServer server([&](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND" && r.target == "/")
      return test::ScriptedServer::answer(
          207, multistatus({folderRow("/"), folderRow("/docs/"), fileRow("/top.txt", "top.txt", 2)}));
    if (r.method == "PROPFIND" && r.target == "/docs/")
      return test::ScriptedServer::answer(207, multistatus({folderRow("/docs/"), fileRow("/docs/a.txt", "a.txt", 2)}));
    return test::ScriptedServer::answer(204);
  });
  {
    AsNobody nobody(local.path());
    ASSERT_TRUE(nobody.ok()) << "cannot take another user's rights here";
    OwnHashes hashes(local.path() + "/cache");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/docs").constData(), 0), 0);
    EXPECT_ANY_THROW(walkWith(*hashes.cache, {"docs/a.txt", "top.txt"}, root, server.url()));
    ::chmod(QFile::encodeName(root + "/docs").constData(), 0755);
  }
  EXPECT_TRUE(requestsOf(server, "DELETE").isEmpty());
  EXPECT_EQ(readBytes(root + "/docs/a.txt"), "aa");
}

// A peer folder that lists empty while the manifest holds many of its files
// (an unmounted drive whose mount point stays) is left alone; a few files
// gone on the peer are still deletions.
TEST(WalkSyncScripted, EmptyPeerFolderWithManyManifestFilesIsNotAMassDeletion) {
  struct Case {
    const char* name;
    int files;
    bool kept;
  };
  const Case cases[] = {
      {"many files listed empty", static_cast<int>(FolderSyncService::kEmptyListingGuard), true},
      {"a few files deleted on the peer", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir local;
    QTemporaryDir cacheDir;
    OwnHashes hashes(cacheDir.path());
    std::set<std::string> manifest;
    for (int i = 0; i < c.files; ++i) {
      const QString rel = QStringLiteral("docs/f%1.txt").arg(i);
      writeBytes(local.path() + "/" + rel, "x");
      manifest.insert(rel.toStdString());
    }
    test::ScriptedServer server([&](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
      if (r.method == "PROPFIND" && r.target == "/")
        return test::ScriptedServer::answer(207, multistatus({folderRow("/"), folderRow("/docs/")}));
      if (r.method == "PROPFIND" && r.target == "/docs/")
        return test::ScriptedServer::answer(207, multistatus({folderRow("/docs/")}));
      return test::ScriptedServer::answer(500);
    });
    auto trash = std::make_shared<FileTrash>(local.path().toStdString(), 30);
    const SyncResult r = walkWith(*hashes.cache, manifest, local.path(), server.url(), trash);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(QDir(local.path() + "/docs").entryList(QDir::Files).size(), c.kept ? c.files : 0);
    EXPECT_EQ(r.manifest, c.kept ? manifest : std::set<std::string>{});
    EXPECT_EQ(r.deleted, c.kept ? 0 : c.files);
  }
}

// The listing's size is checked: a body shorter than listed does not land.
TEST(WalkSyncScripted, DownloadShorterThanListedDoesNotLand) {
  QTemporaryDir local;
  QTemporaryDir cacheDir;
  OwnHashes hashes(cacheDir.path());
  test::ScriptedServer server([&](const test::ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND")
      return test::ScriptedServer::answer(207, multistatus({folderRow("/"), fileRow("/a.txt", "a.txt", 10)}));
    return test::ScriptedServer::answer(200, "short");
  });
  EXPECT_ANY_THROW(walkWith(*hashes.cache, {}, local.path(), server.url()));
  EXPECT_TRUE(test::treeOf(local.path()).empty());
}

}  // namespace
}  // namespace ql
