#include "app/core/fileindex/file_hash_cache.h"

#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/json_file.h"
#include "app/core/fileindex/version_vector.h"
#include "app/core/state/detached.h"
#include "app/core/util/atomic_write.h"
#include "app/core/util/json.h"
#include "app/core/util/text_decoding.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>
#include <utility>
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

// The state of one `hashMany`: which paths are queued, which answers wait
// to be yielded, and the generator's wake-up. Answers of reads still running
// reach it through a weak pointer, so a dropped batch is simply forgotten.
class FileHashCache::Batch : public std::enable_shared_from_this<FileHashCache::Batch> {
 public:
  Batch(FileHashCache& cache, std::vector<std::string> paths)
      : cache_(&cache), life_(cache.life_.token()), paths_(std::move(paths)) {
    // Enough queued to keep every thread busy between two deliveries, few
    // enough that another caller's file waits only behind these.
    window_ = static_cast<std::size_t>(std::max(64, cache.threads() * 64));
  }

  // Queues reads up to the window (the next paths in the order given) once
  // half of it is free, so the threads get files in runs rather than one by
  // one. The answers not yet taken count too: a slow consumer slows the
  // reads down instead of piling answers up.
  void feed() {
    if (inFlight_ + ready_.size() > window_ / 2) return;
    while (inFlight_ + ready_.size() < window_ && next_ < paths_.size() && life_.alive()) {
      const std::size_t index = next_++;
      ++inFlight_;
      std::weak_ptr<Batch> self = weak_from_this();
      cache_->request(paths_[index], [self, index](const std::optional<std::string>& hash) {
        if (auto batch = self.lock()) batch->answered(index, hash);
      });
    }
  }

  bool empty() const { return ready_.empty(); }
  Hashed take() {
    Hashed h = std::move(ready_.front());
    ready_.pop_front();
    if (life_.alive()) cache_->holdingReads([this] { feed(); });
    return h;
  }
  // Every path answered, or the cache gone (no answer can come any more).
  bool finished() const { return (next_ == paths_.size() && inFlight_ == 0) || life_.gone(); }
  // Finishes when the next answer arrives (or the cache goes).
  QFuture<void> nextAnswer() {
    wake_ = std::make_shared<QPromise<void>>();
    wake_->start();
    return wake_->future();
  }

 private:
  void answered(std::size_t index, const std::optional<std::string>& hash) {
    --inFlight_;
    ready_.push_back(Hashed{index, paths_[index], hash});
    feed();
    if (wake_) std::exchange(wake_, nullptr)->finish();
  }

  FileHashCache* cache_;
  LifeToken life_;
  std::vector<std::string> paths_;
  std::size_t window_ = 64;
  std::size_t next_ = 0;
  std::size_t inFlight_ = 0;
  std::deque<Hashed> ready_;
  std::shared_ptr<QPromise<void>> wake_;
};

FileHashCache::FileHashCache() : FileHashCache(Options{}) {}

FileHashCache::FileHashCache(Options options) : options_(std::move(options)) {
  if (!options_.timers) options_.timers = &QtTimerSource::instance();
  saveTimer_ = options_.timers->makeTimer();
  workers_ = std::make_unique<HashWorkers>(options_.threads, options_.hasher,
                                           [this](std::vector<HashProbe> probes) { settle(std::move(probes)); });
}

FileHashCache::~FileHashCache() {
  life_.end();
  workers_.reset();
  // Whoever still waits learns that no hash will come.
  auto reading = std::move(reading_);
  for (auto& [path, answers] : reading) {
    for (auto& answer : answers) answer(std::nullopt);
  }
}

FileHashCache& FileHashCache::instance() {
  static FileHashCache cache;
  return cache;
}

std::optional<std::string> FileHashCache::hashFile(const std::string& path) {
  std::vector<unsigned char> buffer;
  return HashWorkers::hashFile(path, buffer);
}

QCoro::Task<std::optional<std::string>> FileHashCache::hashOf(std::string path) {
  LifeToken life = life_.token();
  co_await ensureLoaded();
  if (life.gone()) co_return std::nullopt;
  QFuture<std::optional<std::string>> answer = ask(path);
  std::optional<std::string> hash = co_await answer;
  co_return hash;
}

QCoro::AsyncGenerator<FileHashCache::Hashed> FileHashCache::hashMany(std::vector<std::string> paths) {
  LifeToken life = life_.token();
  co_await ensureLoaded();
  if (life.gone()) co_return;
  auto batch = std::make_shared<Batch>(*this, std::move(paths));
  holdingReads([&batch] { batch->feed(); });
  while (true) {
    if (!batch->empty()) {
      co_yield batch->take();
      continue;
    }
    if (batch->finished()) co_return;
    QFuture<void> answered = batch->nextAnswer();
    // A generator's co_await takes awaitables only: the future's wrapper.
    co_await qCoro(answered).waitForFinished();
  }
}

QFuture<std::optional<std::string>> FileHashCache::ask(const std::string& path) {
  auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
  promise->start();
  QFuture<std::optional<std::string>> future = promise->future();
  request(path, [promise](const std::optional<std::string>& hash) {
    promise->addResult(hash);
    promise->finish();
  });
  return future;
}

void FileHashCache::request(const std::string& path, Answer answer) {
  auto [it, first] = reading_.try_emplace(path);
  it->second.push_back(std::move(answer));
  // A file already being read: this caller shares that read.
  if (first) queueRead(path);
}

void FileHashCache::queueRead(const std::string& path) {
  HashJob job{path, std::nullopt};
  if (auto it = entries_.find(path); it != entries_.end())
    job.known = HashJob::Known{it->second.size, it->second.mtimeMs};
  outbox_.push_back(std::move(job));
  if (!settling_) workers_->submit(std::exchange(outbox_, {}));
}

void FileHashCache::holdingReads(const std::function<void()>& work) {
  if (settling_) {
    work();
    return;
  }
  settling_ = true;
  work();
  settling_ = false;
  if (!outbox_.empty()) workers_->submit(std::exchange(outbox_, {}));
}

void FileHashCache::settle(std::vector<HashProbe> probes) {
  settling_ = true;
  for (auto& probe : probes) {
    auto node = reading_.extract(probe.path);
    if (node.empty()) continue;
    std::optional<std::string> hash;
    switch (probe.outcome) {
      case HashProbe::Outcome::known: {
        auto it = entries_.find(probe.path);
        if (it == entries_.end() || it->second.size != probe.size || it->second.mtimeMs != probe.mtimeMs) {
          // The entry changed while the status was read: ask again.
          reading_.insert(std::move(node));
          queueRead(probe.path);
          continue;
        }
        it->second.used = ++useCounter_;
        hash = it->second.hash;
        break;
      }
      case HashProbe::Outcome::hashed:
        // A file that changed while it was read is answered, never stored.
        if (probe.steady) {
          entries_[probe.path] = Entry{probe.size, probe.mtimeMs, probe.hash, ++useCounter_};
          markDirty();
        }
        hash = std::move(probe.hash);
        break;
      case HashProbe::Outcome::notAFile:
      case HashProbe::Outcome::unreadable:
        break;
    }
    for (auto& answer : node.mapped()) answer(hash);
  }
  settling_ = false;
  if (!outbox_.empty()) workers_->submit(std::exchange(outbox_, {}));
}

QCoro::Task<void> FileHashCache::ensureLoaded() {
  if (loaded_) co_return;
  LifeToken life = life_.token();
  if (!loading_) {
    loading_ = true;
    filePath_ = supportFilePath(options_.supportDir, QStringLiteral("fs_hash_cache.json"));
    pendingLoad_ = QtConcurrent::run(&FileHashCache::load, filePath_);
  }
  QFuture<Map> pending = pendingLoad_;
  Map loaded = co_await pending;
  if (life.gone() || loaded_) co_return;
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
  LifeToken life = life_.token();
  saveTimer_->start(kSaveDelayMs, [this, life] {
    if (life.gone()) return;
    runDetached(save(), "hash cache save");
  });
}

QCoro::Task<void> FileHashCache::flush() {
  saveTimer_->stop();
  co_await save();
}

QCoro::Task<void> FileHashCache::save() {
  // One save at a time: two writers must never interleave on one file.
  auto save = [this] { return saveNow(); };
  co_await saves_.run(save);
}

QCoro::Task<void> FileHashCache::saveNow() {
  if (!dirty_ || filePath_.isEmpty() || !loaded_) co_return;
  LifeToken life = life_.token();
  dirty_ = false;
  if (entries_.size() > options_.limit) {
    co_await evict();
    if (life.gone()) co_return;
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
  LifeToken life = life_.token();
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
  if (life.gone()) co_return;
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
