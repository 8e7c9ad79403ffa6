/*
 * Runs several sync devices inside one test process, each with its own folder on disk and an HTTP
 * server on the loopback address. A pass fetches the index of each peer through that peer's
 * server, then hands the snapshots and their clients to a new sync service working on the device's
 * own folder, index and trash. The group builds devices over one shared hash cache and repeats
 * passes until a round changes nothing and the indexes match. Changes made by a test go straight
 * to disk, and results are read back from disk, trash and index.
 */
#pragma once

// Devices of one account for the sync's tests: each has its own shared root,
// folder index, trash and real file server on 127.0.0.1 (the server and the
// sync share the index, as they do in a running slot). A device syncs by
// fetching the others' indexes over HTTP and running one index-based pass.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/sync/indexed_sync_service.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "tests/support/coro_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

// Used both by the servers and by the clients that sync with them, so the two sides must keep
// sharing these constants.
inline const QString kSyncUser = QStringLiteral("u");
inline const QString kSyncPassword = QStringLiteral("pw");

inline QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A file that cannot be opened reads as the marker text "<missing>", so a failed comparison shows
// the cause and differs from an empty file.
inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates parent folders as needed and replaces old content. A failed ASSERT leaves just this
// function, so the calling test carries on with the failure recorded.
inline void writeBytes(const QString& path, const QByteArray& data, std::optional<std::int64_t> mtimeMs = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
  f.close();
  // The time is set after the close, because writing out the data would otherwise stamp the file
  // with the current time.
  if (mtimeMs) {
    ASSERT_TRUE(setMtimeMs(path.toStdString(), *mtimeMs));
  }
}

// Real time, for tests that need file times relative to the present.
inline std::int64_t nowMs() { return SystemClock::instance().nowMs(); }

// The files under a folder (dot names and the trash left out), relative
// path -> SHA-256.
inline std::map<QString, QString> treeOf(const QString& root) {
  std::map<QString, QString> out;
  QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(root).relativeFilePath(path);
    // The path is relative, so this skips the trash at the top of the root; a folder of the same
    // name deeper down is still listed.
    if (rel.startsWith(QStringLiteral("Корзина/"))) continue;
    // Tests the file's own name, not the folders above it.
    if (rel.split('/').last().startsWith('.')) continue;
    out[rel] = sha256Hex(readBytes(path));
  }
  return out;
}

// One simulated device. Its index, trash and hash cache are shared pointers because the server and
// the sync passes work on the same objects.
class SyncDevice {
 public:
  SyncDevice(std::string key, std::shared_ptr<FileHashCache> hashes, int trashDays = 30)
      : key_(std::move(key)), hashes_(std::move(hashes)) {
    // Both folders are created before the index and the trash are built on them.
    QDir().mkpath(root());
    QDir().mkpath(support());
    FolderIndex::Options o;
    o.supportDir = support();
    // The index gets a raw pointer here; the hashes_ member keeps the cache alive for it.
    o.hashes = hashes_.get();
    index_ = std::make_shared<FolderIndex>(key_, root().toStdString(), o);
    trash_ = std::make_shared<FileTrash>(root().toStdString(), trashDays);
    WebDavServer::Config config;
    config.rootPath = root();
    config.username = kSyncUser;
    config.password = kSyncPassword;
    config.listenAddress = QHostAddress(QHostAddress::LocalHost);
    server_ = std::make_unique<WebDavServer>(config);
    server_->setIndex(index_);
    server_->setTrash(trash_);
    server_->setHashCache(hashes_);
    // Started last, once the index, trash and hash cache are in place, so no request meets a
    // half-configured server.
    server_->start();
  }

  const std::string& key() const { return key_; }
  QString root() const { return dir_.path() + QStringLiteral("/root"); }
  QString support() const { return dir_.path() + QStringLiteral("/support"); }
  // Takes the port from the running server, so it is meaningful after the start in the
  // constructor.
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_->boundPort()); }
  const std::shared_ptr<FolderIndex>& index() const { return index_; }
  const std::shared_ptr<FileTrash>& trash() const { return trash_; }
  QString path(const QString& rel) const { return root() + "/" + rel; }

  // Writes to disk without telling the index, like a change made by another program.
  void write(const QString& rel, const QByteArray& data, std::optional<std::int64_t> mtimeMs = {}) const {
    writeBytes(path(rel), data, mtimeMs);
  }
  QByteArray read(const QString& rel) const { return readBytes(path(rel)); }
  bool exists(const QString& rel) const { return QFileInfo::exists(path(rel)); }
  std::map<QString, QString> tree() const { return treeOf(root()); }

  // Contents of the files in the trash (its chrome left out).
  std::vector<QByteArray> trashed() const {
    std::vector<QByteArray> out;
    // Hidden files are included here, unlike in treeOf(), so a deleted dot file is found too. With
    // no trash folder the result is empty.
    QDirIterator it(root() + QStringLiteral("/Корзина"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString p = it.next();
      if (QFileInfo(p).fileName() != QStringLiteral("desktop.ini")) out.push_back(readBytes(p));
    }
    return out;
  }
  // Compares whole contents, so it finds a file whatever name it has in the trash. Each call reads
  // the trash again.
  bool inTrash(const QByteArray& content) const {
    for (const auto& c : trashed()) {
      if (c == content) return true;
    }
    return false;
  }

  // One index-based pass against the given devices, reached over HTTP.
  IndexedSyncResult syncWith(const std::vector<const SyncDevice*>& peers, bool joinPending = false,
                             IndexedSyncService::Options options = {}) const {
    std::vector<GlobalPeer> globalPeers;
    for (const SyncDevice* peer : peers) {
      auto client = std::make_shared<WebDavDavClient>(kSyncUser, kSyncPassword, true, false);
      const auto index = test::waitFor(client->fetchIndex(peer->url(), {}, {}));
      // An unreachable peer fails the test but not the pass, which goes on with the remaining
      // peers.
      EXPECT_TRUE(index) << peer->key();
      if (!index) continue;
      // The client must learn the encryption announced in the peer's index before the pass uses it
      // for transfers.
      client->setTransferEncryption(index->enc);
      globalPeers.push_back(GlobalPeer{peer->key(), *index, client, peer->url()});
    }
    // The options were passed by value, so filling in this device's cache does not alter the
    // caller's copy.
    if (!options.hashes) options.hashes = hashes_.get();
    // A new service for each pass: what carries over to the next one lives in the index, the trash
    // and the files. It stays in scope until waitFor() returns.
    IndexedSyncService service(joinPending, index_, trash_, options);
    return test::waitFor(service.syncGlobal(root(), {}, std::move(globalPeers)));
  }

 private:
  std::string key_;
  std::shared_ptr<FileHashCache> hashes_;
  // Members are destroyed in reverse order, so the server, the trash and the index release their
  // hold before this folder is deleted.
  QTemporaryDir dir_;
  std::shared_ptr<FolderIndex> index_;
  std::shared_ptr<FileTrash> trash_;
  std::unique_ptr<WebDavServer> server_;
};

// A group of devices syncing with each other.
class SyncGroup {
 public:
  explicit SyncGroup(const std::vector<std::string>& keys, int trashDays = 30) {
    QDir().mkpath(cacheDir_.path());
    FileHashCache::Options o;
    o.supportDir = cacheDir_.path();
    hashes_ = std::make_shared<FileHashCache>(o);
    for (const auto& key : keys) devices_.push_back(std::make_unique<SyncDevice>(key, hashes_, trashDays));
  }

  // The position is not checked; it must be below size().
  SyncDevice& operator[](std::size_t i) { return *devices_[i]; }
  std::size_t size() const { return devices_.size(); }
  const std::shared_ptr<FileHashCache>& hashes() const { return hashes_; }

  // The pointers do not own the devices and hold as long as the group does.
  std::vector<const SyncDevice*> othersOf(std::size_t i) const {
    std::vector<const SyncDevice*> out;
    for (std::size_t j = 0; j < devices_.size(); ++j) {
      if (j != i) out.push_back(devices_[j].get());
    }
    return out;
  }

  // One pass of the device at `i` against all others.
  IndexedSyncResult sync(std::size_t i, bool joinPending = false) {
    return (*this)[i].syncWith(othersOf(i), joinPending);
  }

  // Rounds of passes (each device in `order`, by default in turn) until a
  // whole round changes nothing; false when that never happens.
  bool syncUntilQuiet(std::vector<std::size_t> order = {}, int maxRounds = 6) {
    // For three devices the default order is 0, 1, 2, and six rounds mean at most 18 passes. A
    // given order may leave devices out or repeat them.
    if (order.empty()) {
      for (std::size_t i = 0; i < devices_.size(); ++i) order.push_back(i);
    }
    for (int round = 0; round < maxRounds; ++round) {
      bool quiet = true;
      for (std::size_t i : order) {
        const IndexedSyncResult r = sync(i);
        EXPECT_EQ(r.failed, 0) << devices_[i]->key() << ": " << (r.errors.empty() ? "" : r.errors.front());
        // Adds up over all rounds and over repeated calls; nothing resets it.
        conflicts_ += r.conflicts;
        if (r.downloaded || r.deleted || r.conflicts || r.failed) quiet = false;
      }
      // A quiet round must also leave every index as it found it.
      if (quiet && indexesAgree()) return true;
    }
    return false;
  }
  int conflicts() const { return conflicts_; }

  // Every device holds the same live records with equal vectors.
  bool indexesAgree() const {
    // Compares each device with the first, which is enough because equality carries over between
    // the others. The group must not be empty. Deletion records are not compared, as just the live
    // ones are read.
    std::map<std::string, IndexEntry> first;
    for (const auto& e : devices_[0]->index()->live()) first[e.path] = e;
    for (std::size_t i = 1; i < devices_.size(); ++i) {
      std::map<std::string, IndexEntry> other;
      for (const auto& e : devices_[i]->index()->live()) other[e.path] = e;
      // With equal sizes, finding each path of the first device in the other proves that both hold
      // the same set.
      if (other.size() != first.size()) return false;
      for (const auto& [path, e] : first) {
        const auto it = other.find(path);
        if (it == other.end() || it->second.hash != e.hash || !(it->second.version == e.version)) return false;
      }
    }
    return true;
  }

 private:
  // Declared before the cache and the devices, so the folder outlives both.
  QTemporaryDir cacheDir_;
  std::shared_ptr<FileHashCache> hashes_;
  std::vector<std::unique_ptr<SyncDevice>> devices_;
  int conflicts_ = 0;
};

}  // namespace ql::test
