#include "app/core/sync/folder_sync_service.h"

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/st_ignore.h"
#include "app/core/sync/sync_paths.h"
#include "app/core/util/safe_name.h"
#include "app/core/util/text_decoding.h"

#include <QCoro/QCoroFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <stdio.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ql {

namespace fs = std::filesystem;

namespace {

class WalkCancelled : public std::runtime_error {
 public:
  WalkCancelled() : std::runtime_error("cancelled") {}
};

QString withSlash(QString url) {
  if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
  return url;
}

// The name of a listed item as the server addresses it: the last segment of
// its address, decoded. The display name is the server's free text and may
// differ from the resource's name, so it never names a local file.
std::optional<std::string> remoteNameOf(const WebDavEntry& entry) {
  QString path = QUrl(entry.href).path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toUtf8());
  std::string name(decoded.constData(), static_cast<std::size_t>(decoded.size()));
  if (!isValidUtf8(name) || !isSafeName(name)) return std::nullopt;
  return name;
}

std::optional<std::string> realPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

bool isWithin(const std::string& path, const std::string& realRoot) {
  if (path == realRoot) return true;
  const std::string prefix = realRoot == "/" ? realRoot : realRoot + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

struct FolderSyncService::LocalItem {
  enum class Kind { file, folder, other };
  Kind kind = Kind::other;
  std::int64_t size = 0;
  std::int64_t mtimeMs = 0;
};

struct FolderSyncService::LocalListing {
  std::vector<std::pair<std::string, LocalItem>> items;
  std::error_code error;  // set: the folder could not be read whole
};

struct FolderSyncService::Walk {
  std::unique_ptr<WebDavDavClient> client;
  std::shared_ptr<FileTrash> trash;
  std::optional<SyncPaths> paths;
  std::string realRoot;
  std::set<std::string> old;
  std::set<std::string> fresh;
};

// One folder level: its address and whether the peer has it yet.
struct FolderSyncService::Level {
  QString url;
  bool remoteExists = false;
};

FolderSyncService::FolderSyncService() : FolderSyncService(Options{}) {}

FolderSyncService::FolderSyncService(Options options) : options_(std::move(options)) {}

FolderSyncService::~FolderSyncService() = default;

QCoro::Task<SyncResult> FolderSyncService::syncFolder(std::set<std::string> manifest, QString rootPath,
                                                      QString password, QString baseUrl,
                                                      std::shared_ptr<FileTrash> trash, QString username) {
  uploaded_ = downloaded_ = deleted_ = 0;
  SyncResult failed;
  failed.manifest = manifest;
  Walk walk;
  walk.paths.emplace(rootPath.toStdString());
  walk.trash = trash ? std::move(trash) : std::make_shared<FileTrash>(walk.paths->root(), kFallbackTrashDays);
  walk.old = std::move(manifest);
  walk.client = std::make_unique<WebDavDavClient>(username, password, true, true, QString(), options_.client);
  baseUrl = withSlash(baseUrl);

  std::vector<WebDavEntry> top;
  try {
    top = co_await walk.client->list(baseUrl);
  } catch (const WebDavException& e) {
    walk.client->close();
    failed.refused = e.status() == 403;
    co_return failed;
  } catch (const std::exception&) {
    walk.client->close();
    co_return failed;
  }
  const auto realRoot = realPathOf(walk.paths->root());
  if (!realRoot) {
    walk.client->close();
    co_return failed;
  }
  walk.realRoot = *realRoot;
  try {
    co_await sync(walk, baseUrl, false, walk.paths->root(), std::string(), std::move(top));
  } catch (const WalkCancelled&) {
    walk.client->close();
    failed.cancelled = true;
    co_return failed;
  }
  // Any other failure leaves through here with the client closed by its
  // owner's end.
  walk.client->close();
  SyncResult done;
  done.manifest = std::move(walk.fresh);
  done.ok = true;
  done.uploaded = uploaded_;
  done.downloaded = downloaded_;
  done.deleted = deleted_;
  co_return done;
}

QCoro::Task<void> FolderSyncService::ensureRemoteDir(Walk& walk, Level& level) {
  if (level.remoteExists) co_return;
  co_await walk.client->mkcol(withSlash(level.url));
  level.remoteExists = true;
}

QCoro::Task<void> FolderSyncService::sync(Walk& walk, QString dirUrl, bool remoteMissing, std::string localDir,
                                          std::string rel, std::optional<std::vector<WebDavEntry>> listed) {
  if (ServiceDirs::nestedInside(QString::fromStdString(rel))) co_return;
  // The folder itself must stay inside the root once links are resolved.
  if (!walk.paths->makeFolder(localDir)) throw std::runtime_error("cannot create the folder " + localDir);

  std::vector<WebDavEntry> remoteListing;
  if (listed) {
    remoteListing = std::move(*listed);
  } else if (!remoteMissing) {
    // The parent listing has just shown this folder, so any failure here,
    // a 404 included (the relay's answer while the peer's agent is away),
    // ends the walk: taking it for a deletion would move the folder's files
    // into the trash here and, with the old manifest kept, delete the
    // peer's copies on the next walk.
    remoteListing = co_await walk.client->list(dirUrl);
  }
  std::vector<std::string> order;
  std::map<std::string, WebDavEntry> remote;
  for (const WebDavEntry& entry : remoteListing) {
    const auto name = remoteNameOf(entry);
    if (!name || remote.count(*name)) continue;
    remote.emplace(*name, entry);
    order.push_back(*name);
  }
  // A peer folder that suddenly lists empty while the manifest holds many
  // of its files is far more likely an unmounted drive than a mass deletion:
  // the folder is left alone this walk and its manifest entries are kept.
  if (!remoteMissing && remote.empty()) {
    const std::string prefix = rel.empty() ? std::string() : rel + "/";
    std::vector<std::string> held;
    for (auto it = walk.old.lower_bound(prefix); it != walk.old.end() && it->compare(0, prefix.size(), prefix) == 0;
         ++it)
      held.push_back(*it);
    if (held.size() >= kEmptyListingGuard) {
      walk.fresh.insert(held.begin(), held.end());
      co_return;
    }
  }
  QFuture<LocalListing> listing =
      QtConcurrent::run([localDir, realRoot = walk.realRoot] { return listLocal(localDir, realRoot); });
  const LocalListing localListing = co_await listing;
  // A folder that cannot be read is not an empty one: its files would be
  // deleted on the peer.
  if (localListing.error) throw std::system_error(localListing.error, "cannot list the folder " + localDir);
  std::map<std::string, LocalItem> local;
  for (const auto& [name, item] : localListing.items) {
    local.emplace(name, item);
    if (!remote.count(name)) order.push_back(name);
  }

  Level level{dirUrl, !remoteMissing};
  const QString base = withSlash(dirUrl);
  const std::string localBase = localDir == "/" ? std::string() : localDir;

  // The contents of same-size pairs whose peer offers a hash, read together.
  std::vector<std::string> toHash;
  std::map<std::string, std::size_t> hashSlot;
  for (const auto& [name, r] : remote) {
    const auto l = local.find(name);
    if (r.isDir || !r.sha256 || l == local.end() || l->second.kind != LocalItem::Kind::file) continue;
    if (!r.size || *r.size != l->second.size) continue;
    hashSlot[name] = toHash.size();
    toHash.push_back(localBase + "/" + name);
  }
  std::vector<std::optional<std::string>> localHashes(toHash.size());
  if (!toHash.empty()) {
    auto hashed = (options_.hashes ? *options_.hashes : FileHashCache::instance()).hashMany(toHash);
    for (auto it = co_await hashed.begin(); it != hashed.end(); co_await ++it) {
      localHashes[(*it).index] = std::move((*it).hash);
    }
  }

  for (const std::string& name : order) {
    if (options_.cancel && options_.cancel->cancelled()) throw WalkCancelled();
    if (name.empty() || name.front() == '.') continue;
    if (rel.empty() && name == FileTrash::kFolderName) continue;
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    if (options_.ignored && options_.ignored(childRel)) continue;
    const QString childUrl = base + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name), "!*'()"));
    const std::string childLocal = localBase + "/" + name;
    const auto rIt = remote.find(name);
    const auto lIt = local.find(name);
    const WebDavEntry* r = rIt == remote.end() ? nullptr : &rIt->second;
    const LocalItem* l = lIt == local.end() ? nullptr : &lIt->second;
    const bool rDir = r && r->isDir;
    const bool lDir = l && l->kind == LocalItem::Kind::folder;
    const bool lFile = l && l->kind == LocalItem::Kind::file;

    if (rDir || lDir) {
      // A file on one side and a folder on the other are left alone.
      if (rDir && l && !lDir) continue;
      if (lDir && r && !rDir) continue;
      if (!r) co_await ensureRemoteDir(walk, level);
      co_await sync(walk, childUrl + QLatin1Char('/'), !r, childLocal, childRel, std::nullopt);
      continue;
    }
    if (lFile && !r) {
      if (!walk.old.count(childRel)) {
        co_await ensureRemoteDir(walk, level);
        co_await walk.client->upload(childUrl, QString::fromStdString(childLocal));
        ++uploaded_;
        walk.fresh.insert(childRel);
      } else if (co_await walk.trash->moveIn(childLocal)) {
        ++deleted_;  // the peer deleted it since the last walk
      }
      continue;
    }
    if (!l && r) {
      if (walk.old.count(childRel)) {
        // Deleted here since the last walk. A failure is left for the next
        // walk, which no longer counts the file as shared and so fetches it
        // again.
        try {
          co_await walk.client->remove(childUrl);
          ++deleted_;
        } catch (const std::exception&) {
        }
      } else {
        if (co_await receive(walk, childUrl, childLocal, std::nullopt, r->size)) ++downloaded_;
        walk.fresh.insert(childRel);
      }
      continue;
    }
    if (lFile && r) {
      bool identical = r->size && *r->size == l->size;
      const auto slot = hashSlot.find(name);
      if (slot != hashSlot.end() && localHashes[slot->second])
        identical = *localHashes[slot->second] == r->sha256->toStdString();
      if (!identical && r->modified) {
        // The peer gives whole seconds; the local time is compared at the same grain.
        const std::int64_t remoteSecs = r->modified->toSecsSinceEpoch();
        const std::int64_t localSecs = l->mtimeMs >= 0 ? l->mtimeMs / 1000 : (l->mtimeMs - 999) / 1000;
        if (remoteSecs < localSecs) {
          co_await walk.client->upload(childUrl, QString::fromStdString(childLocal));
          ++uploaded_;
        } else if (localSecs < remoteSecs) {
          if (co_await receive(walk, childUrl, childLocal, *l, r->size)) ++downloaded_;
        }
      }
      walk.fresh.insert(childRel);
      continue;
    }
    // Anything else (a pipe, a link out of the root) is skipped.
  }
}

QCoro::Task<bool> FolderSyncService::receive(Walk& walk, const QString& url, const std::string& localPath,
                                             const std::optional<LocalItem>& expected,
                                             std::optional<std::int64_t> listedSize) {
  const std::string received = SyncPaths::receivingPathFor(localPath);
  // The listed size makes a body cut short fail instead of landing whole.
  co_await walk.client->download(url, QString::fromStdString(received), std::nullopt, listedSize);
  // A local file that changed since the listing stays; the next walk
  // compares it again.
  const auto st = statPath(localPath, true);
  int err = 0;
  if (!expected) {
    err = ::renameat2(AT_FDCWD, received.c_str(), AT_FDCWD, localPath.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  } else if (st && st->isFile() && st->size == expected->size && st->mtimeMs == expected->mtimeMs) {
    err = ::rename(received.c_str(), localPath.c_str()) == 0 ? 0 : errno;
  } else {
    err = EEXIST;
  }
  if (err == 0) co_return true;
  ::unlink(received.c_str());
  if (err == EEXIST) co_return false;
  throw std::system_error(err, std::generic_category(), "cannot put the file in place: " + localPath);
}

// Links count as what they point to only when that lies inside the root;
// names that are not safe for every device of the account are left out.
FolderSyncService::LocalListing FolderSyncService::listLocal(const std::string& dir, const std::string& realRoot) {
  using Item = LocalItem;
  LocalListing listing;
  auto& out = listing.items;
  std::error_code& ec = listing.error;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isValidUtf8(name) || !isSafeName(name)) continue;
    const std::string path = it->path().string();
    std::error_code sec;
    const bool link = it->is_symlink(sec);
    if (link) {
      const auto real = realPathOf(path);
      if (!real || !isWithin(*real, realRoot)) {
        out.emplace_back(name, Item{});
        continue;
      }
    }
    const auto st = statPath(path, true);
    Item item;
    if (st && st->isFile()) {
      item.kind = Item::Kind::file;
      item.size = st->size;
      item.mtimeMs = st->mtimeMs;
    } else if (st && st->isFolder()) {
      item.kind = Item::Kind::folder;
    }
    out.emplace_back(name, item);
  }
  return listing;
}

}  // namespace ql
