#include "app/core/fileindex/file_hash_cache.h"

#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/json_file.h"
#include "app/core/fileindex/version_vector.h"
#include "app/core/state/detached.h"
#include "app/core/util/atomic_write.h"
#include "app/core/util/json.h"
#include "app/core/util/text_decoding.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace ql {

namespace {

constexpr std::size_t kMaxNesting = 16;

struct SavedEntry {
  std::string path;
  std::int64_t size;
  std::int64_t mtimeMs;
  std::string hash;
};

QByteArray serialize(const std::vector<SavedEntry>& rows) {
  OrderedJson e = OrderedJson::object();
  for (const auto& r : rows) e[r.path] = OrderedJson::array({r.size, r.mtimeMs, r.hash});
  OrderedJson doc = OrderedJson::object();
  doc["v"] = 1;
  doc["e"] = std::move(e);
  const std::string text = doc.dump();
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FileHashCache::FileHashCache() : FileHashCache(Options{}) {}

FileHashCache::FileHashCache(Options options) : options_(std::move(options)) {
  if (!options_.timers) options_.timers = &QtTimerSource::instance();
  if (!options_.worker) {
    options_.worker = [](std::string path) {
      return QtConcurrent::run([path = std::move(path)] {
        auto hash = hashFile(path);
        // Pool threads live on past the hash: free OpenSSL's per-thread
        // state now rather than after its own clean-up at exit has run.
        OPENSSL_thread_stop();
        return hash;
      });
    };
  }
  saveTimer_ = options_.timers->makeTimer();
}

FileHashCache::~FileHashCache() = default;

FileHashCache& FileHashCache::instance() {
  static FileHashCache cache;
  return cache;
}

std::optional<std::string> FileHashCache::hashFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buffer(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

QCoro::Task<std::optional<std::string>> FileHashCache::hashOf(std::string path) {
  std::weak_ptr<bool> life = life_;
  const auto before = statPath(path, true);
  if (!before || !before->isFile()) co_return std::nullopt;
  co_await ensureLoaded();
  if (life.expired()) co_return std::nullopt;

  if (auto it = entries_.find(path); it != entries_.end()) {
    if (it->second.size == before->size && it->second.mtimeMs == before->mtimeMs) {
      it->second.used = ++useCounter_;
      co_return it->second.hash;
    }
  }

  std::optional<std::string> hash;
  if (before->size < kWorkerThreshold) {
    hash = hashFile(path);
  } else {
    hash = co_await options_.worker(path);
    if (life.expired()) co_return hash;
  }
  if (!hash) co_return std::nullopt;

  const auto after = statPath(path, true);
  if (after && after->isFile() && after->size == before->size && after->mtimeMs == before->mtimeMs) {
    entries_[path] = Entry{before->size, before->mtimeMs, *hash, ++useCounter_};
    markDirty();
  }
  co_return hash;
}

QCoro::Task<void> FileHashCache::ensureLoaded() {
  if (loaded_) co_return;
  std::weak_ptr<bool> life = life_;
  if (!loading_) {
    loading_ = true;
    filePath_ = supportFilePath(options_.supportDir, QStringLiteral("fs_hash_cache.json"));
    pendingLoad_ = QtConcurrent::run(&FileHashCache::load, filePath_);
  }
  QFuture<Map> pending = pendingLoad_;
  Map loaded = co_await pending;
  if (life.expired() || loaded_) co_return;
  loaded_ = true;
  // Hashes stored while the load ran are newer than the file's.
  for (auto& [path, entry] : loaded) entries_.try_emplace(path, std::move(entry));
  // The file keeps the least recently used first: continue counting after it.
  for (const auto& [path, entry] : entries_) useCounter_ = std::max(useCounter_, entry.used);
}

FileHashCache::Map FileHashCache::load(const QString& path) {
  Map out;
  const auto parsed = readJsonFile(path, kMaxNesting);
  if (!parsed) return out;
  try {
    const OrderedJson& doc = *parsed;
    if (!doc.is_object()) return out;
    auto v = doc.find("v");
    auto e = doc.find("e");
    if (v == doc.end() || !v->is_number() || v->get<double>() != 1.0) return out;
    if (e == doc.end() || !e->is_object()) return out;
    std::uint64_t order = 0;
    for (const auto& [key, value] : e->items()) {
      if (!value.is_array() || value.size() != 3) continue;
      if (!value[0].is_number() || !value[1].is_number() || !value[2].is_string()) return Map{};
      out[key] = Entry{jsonToInt64(value[0]), jsonToInt64(value[1]), value[2].get<std::string>(), ++order};
    }
  } catch (const std::exception&) {
    return Map{};
  }
  return out;
}

void FileHashCache::markDirty() {
  dirty_ = true;
  std::weak_ptr<bool> life = life_;
  saveTimer_->start(kSaveDelayMs, [this, life] {
    if (life.expired()) return;
    runDetached(save(), "hash cache save");
  });
}

QCoro::Task<void> FileHashCache::flush() {
  saveTimer_->stop();
  co_await save();
}

QCoro::Task<void> FileHashCache::save() {
  // One save at a time: two writers must never interleave on one file.
  co_await saves_.run([this] { return saveNow(); });
}

QCoro::Task<void> FileHashCache::saveNow() {
  if (!dirty_ || filePath_.isEmpty() || !loaded_) co_return;
  std::weak_ptr<bool> life = life_;
  dirty_ = false;
  if (entries_.size() > options_.limit) {
    co_await evict();
    if (life.expired()) co_return;
  }
  std::vector<SavedEntry> rows;
  std::vector<std::pair<std::uint64_t, const Map::value_type*>> order;
  order.reserve(entries_.size());
  for (const auto& kv : entries_) {
    // A name that is not UTF-8 cannot be a JSON member name.
    if (isValidUtf8(kv.first)) order.emplace_back(kv.second.used, &kv);
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  rows.reserve(order.size());
  for (const auto& [used, kv] : order)
    rows.push_back({kv->first, kv->second.size, kv->second.mtimeMs, kv->second.hash});
  const QString path = filePath_;
  QFuture<Status> write =
      QtConcurrent::run([path, rows = std::move(rows)] { return writeFileAtomically(path, serialize(rows)); });
  // Errors are not retried here: the next new hash schedules the next save.
  (void)co_await write;
}

QCoro::Task<void> FileHashCache::evict() {
  std::weak_ptr<bool> life = life_;
  std::vector<std::string> paths;
  paths.reserve(entries_.size());
  for (const auto& kv : entries_) paths.push_back(kv.first);
  // Existence checks touch the disk once per entry: off the event loop.
  QFuture<std::vector<std::string>> check = QtConcurrent::run([paths = std::move(paths)] {
    std::vector<std::string> gone;
    for (const auto& p : paths) {
      std::error_code ec;
      if (!statPath(p, true, &ec) && ec == std::errc::no_such_file_or_directory) gone.push_back(p);
    }
    return gone;
  });
  const std::vector<std::string> gone = co_await check;
  if (life.expired()) co_return;
  for (const auto& p : gone) entries_.erase(p);
  if (entries_.size() <= options_.limit) co_return;
  // Still too many live files: drop the least recently used down to the
  // limit, so a root larger than the limit keeps most of its hashes instead
  // of losing all of them at every save.
  std::vector<std::pair<std::uint64_t, std::string>> byUse;
  byUse.reserve(entries_.size());
  for (const auto& [p, e] : entries_) byUse.emplace_back(e.used, p);
  const std::size_t drop = entries_.size() - options_.limit;
  std::nth_element(byUse.begin(), byUse.begin() + static_cast<std::ptrdiff_t>(drop), byUse.end());
  for (std::size_t i = 0; i < drop; ++i) entries_.erase(byUse[i].second);
}

}  // namespace ql
