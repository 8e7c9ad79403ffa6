/*
 * Keeps a versioned list of a folder's entries, deletions included, and stores it as JSON in the
 * support folder. `ensureLoaded` reads the file on a worker and fills the entries on the event
 * loop. Changes go through `touch`, which raises the version and schedules a save; saves and the
 * file removal in `reset` share one queue, so they cannot overtake each other. Members are used
 * only on the loop, and a coroutine that resumes after a wait checks `life_` before it touches
 * them again. `toWire` and `parseWire` turn the list into the exchanged form and back.
 */
#include "app/core/fileindex/folder_index.h"

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/json_file.h"
#include "app/core/fileindex/support_dir.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_notes.h"
#include "app/core/util/atomic_write.h"
#include "app/core/util/errors.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace ql {

namespace {

constexpr std::size_t kMaxNesting = 32;

// Compared as a double, so both 1 and 1.0 are accepted.
bool isNumberOne(const OrderedJson& v) { return v.is_number() && v.get<double>() == 1.0; }

// A coroutine although it never waits, so that `reset` can queue it in `saves_` like a save.
QCoro::Task<void> removeFile(QString path) {
  if (!path.isEmpty()) QFile::remove(path);  // a failure leaves it for the next save
  co_return;
}

QByteArray dumpCompact(const OrderedJson& doc) {
  // A name that is not UTF-8 is written with replacement characters instead
  // of failing the whole save.
  const std::string text = doc.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Filled on a worker without touching the index. A file of another format version leaves both
// `failed` and `applies` false, and the index starts empty.
struct FolderIndex::Loaded {
  bool exists = false;
  bool failed = false;
  bool rootMismatch = false;
  std::int64_t version = 0;
  std::vector<IndexEntry> rows;
  bool applies = false;  // an object with "v" 1
};

FolderIndex::FolderIndex(std::string deviceKey, std::string root)
    : FolderIndex(std::move(deviceKey), std::move(root), Options{}) {}

// Options left empty get the process-wide defaults. The objects are held by plain pointer, so
// those passed in must outlive the index.
FolderIndex::FolderIndex(std::string deviceKey, std::string root, Options options)
    : deviceKey_(std::move(deviceKey)), root_(std::move(root)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = &SystemClock::instance();
  if (!options_.timers) options_.timers = &QtTimerSource::instance();
  if (!options_.hashes) options_.hashes = &FileHashCache::instance();
  if (!options_.notes) options_.notes = &ErrorNotes::standard();
  if (!options_.walk) options_.walk = &walkTree;
  ignore_ = options_.ignore ? *options_.ignore : IgnoreRules::standard();
  rootNoSlash_ = root_;
  while (rootNoSlash_.size() > 1 && rootNoSlash_.back() == '/') rootNoSlash_.pop_back();
  saveTimer_ = options_.timers->makeTimer();
}

FolderIndex::~FolderIndex() = default;

std::vector<IndexEntry> FolderIndex::live() const {
  std::vector<IndexEntry> out;
  entries_.forEach([&](const IndexEntry& e) {
    if (!e.deleted) out.push_back(e);
  });
  return out;
}

FolderIndex::Loaded FolderIndex::readFile(const QString& path, const std::string& root) {
  Loaded out;
  if (!QFileInfo::exists(path)) return out;
  out.exists = true;
  const auto doc = readJsonFile(path, kMaxNesting);
  if (!doc) {
    out.failed = true;
    return out;
  }
  if (!doc->is_object()) return out;
  auto v = doc->find("v");
  if (v == doc->end() || !isNumberOne(*v)) return out;
  out.applies = true;
  try {
    std::string fileRoot;
    if (auto r = doc->find("root"); r != doc->end() && !r->is_null()) {
      if (!r->is_string()) throw FormatError("index root is not text");
      fileRoot = r->get<std::string>();
    }
    // A file without a root reads as an empty text here, so it matches only an index whose own
    // root is empty.
    if (fileRoot != root) {
      out.rootMismatch = true;
      return out;
    }
    if (auto ver = doc->find("version"); ver != doc->end() && !ver->is_null()) {
      if (!ver->is_number()) throw FormatError("index version is not a number");
      out.version = jsonToInt64(*ver);
    }
    if (auto files = doc->find("files"); files != doc->end() && files->is_array()) {
      out.rows.reserve(files->size());
      for (const auto& row : *files) {
        // A row that cannot be parsed into an entry is dropped alone, while a root or version of
        // the wrong type fails the whole file.
        if (auto e = IndexEntry::fromJson(row)) out.rows.push_back(std::move(*e));
      }
    }
  } catch (const std::exception&) {
    out.failed = true;
    out.rows.clear();
  }
  return out;
}

QCoro::Task<void> FolderIndex::ensureLoaded() {
  if (loaded_) co_return;
  LifeToken life = life_.token();
  if (!loading_) {
    loading_ = true;
    filePath_ = supportFilePath(options_.supportDir,
                                QStringLiteral("fs_index_%1.json").arg(QString::fromStdString(deviceKey_)));
    pendingLoad_ =
        QtConcurrent::run([path = filePath_, root = root_] { return std::make_shared<Loaded>(readFile(path, root)); });
  }
  // Callers arriving during the read wait for the same future, so the file is read once. The first
  // to resume fills the entries; the others see `loaded_` and leave.
  QFuture<std::shared_ptr<Loaded>> pending = pendingLoad_;
  std::shared_ptr<Loaded> result = co_await pending;
  // The token is asked first: once the index is gone, even reading `loaded_` would touch freed
  // memory.
  if (life.gone() || loaded_) co_return;
  loaded_ = true;
  if (!result || result->failed || result->rootMismatch) {
    // A damaged file or one of another root: start empty; the next save
    // replaces it.
    if (result && (result->failed || result->rootMismatch)) {
      entries_.clear();
      version_ = 0;
    }
    co_return;
  }
  if (!result->applies) co_return;
  version_ = result->version;
  for (auto& row : result->rows) entries_.put(std::move(row));
}

void FolderIndex::touch() {
  ++version_;
  dirty_ = true;
  LifeToken life = life_.token();
  // The callback holds a life token, so firing after the index is destroyed does nothing.
  saveTimer_->start(kSaveDelayMs, [this, life] {
    if (life.alive()) save();
  });
}

void FolderIndex::save() {
  runDetached(saves_.run([this] { return saveNow(); }), "folder index save");
}

QCoro::Task<void> FolderIndex::flush() {
  saveTimer_->stop();
  // Saves of one index run one at a time, so two writers never share the
  // temporary file and the last write holds the newest state.
  auto save = [this] { return saveNow(); };
  co_await saves_.run(save);
}

QCoro::Task<void> FolderIndex::saveNow() {
  // The path is set when loading starts; until then a save writes nothing and `dirty_` stays set.
  if (!dirty_ || filePath_.isEmpty()) co_return;
  LifeToken life = life_.token();
  // Cleared before the snapshot and the wait. A change made during the write sets it again and
  // gets its own save; clearing it afterwards would lose that change.
  dirty_ = false;
  OrderedJson rows = OrderedJson::array();
  entries_.forEach([&](const IndexEntry& e) { rows.push_back(e.toJson()); });
  OrderedJson doc = OrderedJson::object();
  doc["v"] = 1;
  doc["root"] = root_;
  doc["version"] = version_;
  doc["files"] = std::move(rows);
  const QString path = filePath_;
  // The document is complete before the worker starts, so entries may change on the loop while it
  // is being written.
  QFuture<Status> write =
      QtConcurrent::run([path, doc = std::move(doc)] { return writeFileAtomically(path, dumpCompact(doc)); });
  const Status written = co_await write;
  if (life.gone()) co_return;
  if (!written.ok()) dirty_ = true;  // the next touch or flush retries
}

QCoro::Task<void> FolderIndex::reset() {
  LifeToken life = life_.token();
  // Loading first sets the file path and makes sure that a read still under way cannot refill the
  // entries after they are cleared.
  co_await ensureLoaded();
  if (life.gone()) co_return;
  saveTimer_->stop();
  entries_.clear();
  version_ = 0;
  // A save already waiting in the queue then finds nothing to write and returns.
  dirty_ = false;
  // Wait for a save in flight so it cannot bring the file back.
  auto remove = [this] { return removeFile(filePath_); };
  co_await saves_.run(remove);
}

// Deleted entries are sent as well. Folder rows are included only in format 2, so format 1 carries
// none.
OrderedJson FolderIndex::toWire(bool includeFolders) const {
  OrderedJson files = OrderedJson::array();
  entries_.forEach([&](const IndexEntry& e) {
    if (includeFolders || !e.isDir) files.push_back(e.toJson());
  });
  OrderedJson out = OrderedJson::object();
  out["v"] = includeFolders ? 2 : 1;
  out["device"] = deviceKey_;
  out["version"] = version_;
  out["files"] = std::move(files);
  return out;
}

OrderedJson FolderIndex::versionAnswer() const {
  OrderedJson out = OrderedJson::object();
  out["version"] = version_;
  return out;
}

// Fails in two ways: a value that is not an index in format 1 or 2 gives nullopt, while a device
// or version of the wrong type throws `FormatError`. Callers have to handle both.
std::optional<RemoteIndex> FolderIndex::parseWire(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  auto v = value.find("v");
  auto files = value.find("files");
  if (v == value.end() || !v->is_number()) return std::nullopt;
  const std::int64_t ver = jsonToInt64(*v);
  if ((ver != 1 && ver != 2) || files == value.end() || !files->is_array()) return std::nullopt;
  RemoteIndex out;
  for (const auto& row : *files) {
    // Rows are keyed by path, so of two rows with the same path the later one stays.
    if (auto e = IndexEntry::fromJson(row)) out.files[e->path] = std::move(*e);
  }
  if (auto d = value.find("device"); d != value.end() && !d->is_string()) {
    throw FormatError("index device is not text");
  }
  if (auto n = value.find("version"); n != value.end() && !n->is_null()) {
    if (!n->is_number()) throw FormatError("index version is not a number");
    out.version = jsonToInt64(*n);
  }
  if (auto enc = value.find("enc"); enc != value.end())
    out.enc = isNumberOne(*enc) || (enc->is_boolean() && enc->get<bool>());
  return out;
}

QCoro::Task<int> FolderIndex::sweepRootlessIndexes(QString supportDir) {
  if (supportDir.isEmpty()) supportDir = defaultSupportDir();
  QFuture<int> sweep = QtConcurrent::run([supportDir] {
    int deleted = 0;
    if (!QFileInfo(supportDir).isDir()) return 0;
    QDirIterator it(supportDir, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString name = it.fileName();
      if (!name.startsWith(QStringLiteral("fs_index_")) || !name.endsWith(QStringLiteral(".json"))) continue;
      const auto doc = readJsonFile(path, kMaxNesting);
      // Anything not clearly a format 1 index is left alone, including files that cannot be read.
      if (!doc || !doc->is_object()) continue;
      auto v = doc->find("v");
      if (v == doc->end() || !isNumberOne(*v)) continue;
      auto root = doc->find("root");
      // A missing, null or empty root counts as rootless; a root of another type keeps its file.
      bool rootless = root == doc->end() || root->is_null();
      if (!rootless) {
        if (!root->is_string()) continue;
        rootless = root->get<std::string>().empty();
      }
      if (rootless && QFile::remove(path)) ++deleted;
    }
    return deleted;
  });
  co_return co_await sweep;
}

}  // namespace ql
