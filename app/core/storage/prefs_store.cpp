#include "app/core/storage/prefs_store.h"

#include "app/core/storage/storage_error.h"
#include "app/core/util/atomic_write.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <limits>
#include <utility>

namespace ql {

namespace {

using Json = nlohmann::json;

using Batch = detail::PrefsBatch;

// The preferences name servers, accounts and folders: the file is the
// owner's alone (0600) and so is the folder it lives in (0700), which keeps
// its neighbours (logs, indexes, the secrets fallback) from being listed.
// A folder that cannot be made private (a link to it, someone else's) only
// warns: the file itself is still 0600, and losing every setting over the
// folder's mode would be worse.
Status writePrefsFile(const QString& path, const QByteArray& bytes) {
  const Status folder = makePrivateFolder(QFileInfo(path).absolutePath());
  if (!folder.ok()) qWarning().noquote() << "preferences:" << QString::fromStdString(folder.error());
  return writeFileAtomically(path, bytes);
}

std::optional<PrefValue> fromJson(const Json& v) {
  if (v.is_boolean()) return PrefValue{v.get<bool>()};
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return PrefValue{static_cast<std::int64_t>(u)};
  }
  if (v.is_number_integer()) return PrefValue{v.get<std::int64_t>()};
  if (v.is_string()) return PrefValue{v.get<std::string>()};
  if (v.is_array()) {
    StringList list;
    for (const auto& e : v) {
      if (!e.is_string()) return std::nullopt;
      list.push_back(e.get<std::string>());
    }
    return PrefValue{std::move(list)};
  }
  return std::nullopt;
}

Json toJson(const PrefValue& value) {
  return std::visit([](const auto& v) -> Json { return Json(v); }, value);
}

}  // namespace

void detail::PrefsBatch::settle(std::string err) {
  done = true;
  error = std::move(err);
  for (auto h : std::exchange(waiters, {})) h.resume();
}

void PrefsWrite::await_resume() const {
  if (batch_ && !batch_->error.empty()) throw StorageError("cannot write preferences: " + batch_->error);
}

struct PrefsStore::Impl {
  QString path;
  std::map<std::string, PrefValue, std::less<>> values;
  std::shared_ptr<Batch> pending;  // changes no running write holds yet
  std::shared_ptr<Batch> running;  // changes the running write holds
  QFuture<void> worker;
  // Receives the worker's result on the owning thread; destroying it drops a
  // result still queued for it.
  std::unique_ptr<QObject> context = std::make_unique<QObject>();

  QByteArray serialize() const {
    Json doc = Json::object();
    for (const auto& [key, value] : values) doc[key] = toJson(value);
    return QByteArray::fromStdString(doc.dump(1, ' ', false, Json::error_handler_t::replace) + "\n");
  }

  PrefsWrite changed() {
    if (!pending) pending = std::make_shared<Batch>();
    PrefsWrite write(pending);
    if (!running) startWrite();
    return write;
  }

  void startWrite() {
    running = std::exchange(pending, nullptr);
    QByteArray bytes = serialize();
    QObject* ctx = context.get();
    worker = QtConcurrent::run([this, ctx, path = path, bytes = std::move(bytes)] {
      QString error = QString::fromStdString(writePrefsFile(path, bytes).error());
      QMetaObject::invokeMethod(
          ctx, [this, error] { finishWrite(error); }, Qt::QueuedConnection);
    });
  }

  void finishWrite(const QString& error) {
    auto batch = std::exchange(running, nullptr);
    // Start the next write before waking anyone: a waiter may go on to
    // destroy the store.
    if (pending) startWrite();
    settle(*batch, error);
  }

  void settle(Batch& batch, const QString& error) {
    if (!error.isEmpty()) qWarning().noquote() << "preferences: cannot write" << path << ":" << error;
    batch.settle(error.toStdString());
  }

  enum class Damaged { setAside, refuse };

  // Reads the file into `out`; false when there is no file. A file that
  // cannot be read throws; a damaged one is set aside (at start, so the
  // store can begin empty without overwriting it) or refused.
  bool read(std::map<std::string, PrefValue, std::less<>>& out, Damaged damaged) const {
    QFile file(path);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) {
      // Unreadable is not the same as damaged: refuse to start over it.
      throw StorageError("cannot read preferences " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
      if (damaged == Damaged::refuse) throw StorageError("cannot parse preferences " + path.toStdString());
      const QString aside = path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
      if (!QFile::rename(path, aside)) {
        // Starting empty here would overwrite the damaged file at the first
        // write: refuse, as for a file that cannot be read.
        throw StorageError("cannot parse preferences " + path.toStdString() + " and cannot keep it aside as " +
                           aside.toStdString());
      }
      qWarning().noquote() << "preferences: cannot parse" << path << "- kept as" << aside << "and starting empty";
      return true;
    }
    for (const auto& [key, v] : doc.items()) {
      if (auto value = fromJson(v)) {
        out.emplace(key, std::move(*value));
      } else {
        qWarning().noquote() << "preferences: ignoring value of unsupported kind under" << QString::fromStdString(key);
      }
    }
    return true;
  }

  void load() { (void)read(values, Damaged::setAside); }
};

PrefsStore::PrefsStore(QString filePath) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(filePath);
  impl_->load();
}

PrefsStore::~PrefsStore() {
  impl_->worker.waitForFinished();
  // The queued result of that write dies with the context; settle it here.
  if (impl_->running) {
    // Its result was not seen; write again below to know it is on disk.
    auto batch = std::exchange(impl_->running, nullptr);
    if (impl_->pending) {
      impl_->pending->waiters.insert(impl_->pending->waiters.end(), batch->waiters.begin(), batch->waiters.end());
      batch->waiters.clear();
      batch->done = true;
    } else {
      impl_->pending = batch;
    }
  }
  if (impl_->pending) {
    auto batch = std::exchange(impl_->pending, nullptr);
    const QString error = QString::fromStdString(writePrefsFile(impl_->path, impl_->serialize()).error());
    if (!error.isEmpty()) qWarning().noquote() << "preferences: cannot write" << impl_->path << ":" << error;
    batch->done = true;
    batch->error = error.toStdString();
    // Waiters resume from the event loop, not from inside this destructor.
    if (!batch->waiters.empty()) {
      QTimer::singleShot(0, [waiters = std::exchange(batch->waiters, {})] {
        for (auto h : waiters) h.resume();
      });
    }
  }
  impl_->context.reset();
}

QString PrefsStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/prefs.json");
}

QString PrefsStore::filePath() const { return impl_->path; }

std::optional<PrefValue> PrefsStore::get(std::string_view key) const {
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) return std::nullopt;
  return it->second;
}

namespace {
template <typename T>
std::optional<T> typed(const std::optional<PrefValue>& v) {
  if (v && std::holds_alternative<T>(*v)) return std::get<T>(*v);
  return std::nullopt;
}
}  // namespace

std::optional<bool> PrefsStore::getBool(std::string_view key) const { return typed<bool>(get(key)); }
std::optional<std::int64_t> PrefsStore::getInt(std::string_view key) const { return typed<std::int64_t>(get(key)); }
std::optional<std::string> PrefsStore::getString(std::string_view key) const { return typed<std::string>(get(key)); }
std::optional<StringList> PrefsStore::getStringList(std::string_view key) const { return typed<StringList>(get(key)); }

bool PrefsStore::contains(std::string_view key) const { return impl_->values.find(key) != impl_->values.end(); }

std::vector<std::string> PrefsStore::keys() const {
  std::vector<std::string> out;
  out.reserve(impl_->values.size());
  for (const auto& [k, v] : impl_->values) out.push_back(k);
  return out;
}

PrefsWrite PrefsStore::set(std::string key, PrefValue value) {
  impl_->values.insert_or_assign(std::move(key), std::move(value));
  return impl_->changed();
}

PrefsWrite PrefsStore::setBool(std::string key, bool value) { return set(std::move(key), PrefValue{value}); }
PrefsWrite PrefsStore::setInt(std::string key, std::int64_t value) { return set(std::move(key), PrefValue{value}); }
PrefsWrite PrefsStore::setString(std::string key, std::string value) {
  return set(std::move(key), PrefValue{std::move(value)});
}
PrefsWrite PrefsStore::setStringList(std::string key, StringList value) {
  return set(std::move(key), PrefValue{std::move(value)});
}

PrefsWrite PrefsStore::remove(std::string key) {
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) return flush();
  impl_->values.erase(it);
  return impl_->changed();
}

QCoro::Task<void> PrefsStore::reload() {
  // This process's own changes reach the file first, so what is read back
  // holds them too and none is lost.
  for (;;) {
    const PrefsWrite written = flush();
    if (written.isFinished()) {
      written.await_resume();  // a write that failed fails the reload
      break;
    }
    co_await written;
  }
  // Read and swap in one step on the event loop: no change can come between.
  std::map<std::string, PrefValue, std::less<>> fresh;
  if (!impl_->read(fresh, Impl::Damaged::refuse)) co_return;  // no file: nothing stored elsewhere either
  impl_->values = std::move(fresh);
}

PrefsWrite PrefsStore::flush() {
  if (impl_->pending) return PrefsWrite(impl_->pending);
  if (impl_->running) return PrefsWrite(impl_->running);
  return PrefsWrite(nullptr);
}

}  // namespace ql
