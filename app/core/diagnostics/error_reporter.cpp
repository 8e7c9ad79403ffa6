#include "app/core/diagnostics/error_reporter.h"

#include "app/core/diagnostics/stack_trace.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/state/error_log.h"
#include "platform/system_name.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

std::atomic<ErrorReporter*> gCurrent{nullptr};

}  // namespace

// The log file, opened once and kept open: a process that has run out of
// descriptors can still write the note that says so. Used by one write
// step at a time (the writer has a single thread).
class LogFile {
 public:
  ~LogFile() { close(); }

  bool open(const QString& path) {
    if (fd_ >= 0 && path == path_) {
      // Removed or replaced under us: write to the new file at that path.
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && st.st_nlink > 0) return true;
    }
    close();
    path_ = path;
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }

  // Appends, then cuts the file to its tail when it grew too long. Errors
  // lose this entry only; the next one tries again.
  void append(const QString& path, const QByteArray& entry) {
    if (!open(path)) return;
    if (!writeAll(entry)) {
      close();
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size <= ErrorReporter::kTrimAbove) return;
    // In place, on the open descriptor: no new one is needed. Three bytes
    // more than kept, so utf8Tail sees whether the cut is inside a letter.
    QByteArray tail(ErrorReporter::kKeepAfterTrim + 3, Qt::Uninitialized);
    const off_t from = st.st_size - tail.size();
    qsizetype got = 0;
    while (got < tail.size()) {
      const ssize_t n = ::pread(fd_, tail.data() + got, static_cast<size_t>(tail.size() - got), from + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      got += n;
    }
    if (::ftruncate(fd_, 0) != 0) return;
    writeAll(utf8Tail(tail, ErrorReporter::kKeepAfterTrim));
  }

 private:
  bool writeAll(const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.constData() + done, static_cast<size_t>(data.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  QString path_;
  int fd_ = -1;
};

ErrorReporter::ErrorReporter(QObject* parent) : ErrorReporter(Options{}, parent) {}

ErrorReporter::ErrorReporter(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), osWord_(QString::fromLatin1(OsWord())) {
  if (!options_.clock) options_.clock = &SystemClock::instance();
  if (!options_.elapsed) options_.elapsed = &SteadyClock::instance();
  if (!options_.timers) options_.timers = &QtTimerSource::instance();
  healTimer_ = options_.timers->makeTimer();
  file_ = std::make_shared<LogFile>();
}

ErrorReporter::~ErrorReporter() {
  ErrorReporter* self = this;
  gCurrent.compare_exchange_strong(self, nullptr);
  if (auto log = log_.lock()) log->setSink({});
  writer_.waitIdle();
}

ErrorReporter* ErrorReporter::current() { return gCurrent.load(); }

QCoro::Task<void> ErrorReporter::install(DeviceFace* host, std::shared_ptr<ErrorLog> log) {
  if (installed_) co_return;
  installed_ = true;
  gCurrent.store(this);
  QPointer<ErrorReporter> self(this);
  if (log) {
    log_ = log;
    log->setSink([self](const ErrorLog::Entry& e) {
      if (!self) return;
      const QString what = QString::fromStdString(e.what);
      const QString message = QString::fromStdString(e.message);
      if (e.kind == ErrorLog::Entry::Kind::Note) {
        self->note(message, what);
      } else {
        // The sink runs on the stack of the code that caught the failure.
        self->record(kAsync, message, currentStackTrace(), what);
      }
    });
  }
  if (host) {
    try {
      const AppVersionInfo v = co_await host->appVersion();
      if (!self) co_return;
      if (!v.name.isEmpty()) version_ = v.name + QLatin1Char('+') + QString::number(v.code);
    } catch (...) {
      // No version: entries go without one.
    }
  }
  if (!self) co_return;
  const QString folder =
      options_.folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : options_.folder;
  if (folder.isEmpty() || !QDir().mkpath(folder)) co_return;  // entries keep waiting in memory
  folder_ = QDir(folder).absolutePath();
  path_ = folder_ + QLatin1Char('/') + QLatin1String(kLogFileName);
  // Opened now, while descriptors are plentiful.
  writer_.post([file = file_, path = path_] { file->open(path); });
  flushPending();
}

void ErrorReporter::note(const QString& message, const QString& where) { record(kNote, message, {}, where); }

void ErrorReporter::record(const QString& kind, const QString& message, const QString& stack, const QString& where) {
  try {
    ErrorEntryParts parts{kind, message, stack, where};
    if (QThread::currentThread() != thread()) {
      QMetaObject::invokeMethod(
          this, [this, parts] { recordHere(parts); }, Qt::QueuedConnection);
      return;
    }
    recordHere(parts);
  } catch (...) {
    // Recording never fails its caller.
  }
}

void ErrorReporter::recordException(std::exception_ptr error, const QString& where) {
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("unknown exception");
  }
  record(kUi, message, currentStackTrace(), where);
}

void ErrorReporter::recordHere(const ErrorEntryParts& parts) {
  try {
    const qint64 now = options_.elapsed->elapsedMs();
    if (isDuplicate(errorEntryKey(parts), now)) return;
    const qint64 nowUs = options_.clock->nowUs();
    const qint64 ms = nowUs >= 0 ? nowUs / 1000 : (nowUs - 999) / 1000;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    append(formatErrorEntry(parts, local, version_, osWord_, static_cast<int>(nowUs - ms * 1000)).toUtf8());
  } catch (...) {
    // The error log itself failed: there is nowhere left to report it.
  }
}

bool ErrorReporter::isDuplicate(const QString& key, qint64 now) {
  auto it = lastSeen_.find(key);
  const bool duplicate = it != lastSeen_.end() && now - it->second < kDuplicateWindowMs;
  if (it != lastSeen_.end()) {
    it->second = now;
    return duplicate;
  }
  if (lastSeen_.size() >= kMaxRememberedKeys) {
    // Keys seen longer ago than the window decide nothing any more.
    std::erase_if(lastSeen_, [now](const auto& kv) { return now - kv.second >= kDuplicateWindowMs; });
    while (lastSeen_.size() >= kMaxRememberedKeys) {
      auto oldest = lastSeen_.begin();
      for (auto i = lastSeen_.begin(); i != lastSeen_.end(); ++i) {
        if (i->second < oldest->second) oldest = i;
      }
      lastSeen_.erase(oldest);
    }
  }
  lastSeen_.emplace(key, now);
  return false;
}

void ErrorReporter::append(QByteArray entry) {
  if (path_.isEmpty()) {
    if (pending_.size() < kMaxPending) pending_.push_back(std::move(entry));
    return;
  }
  // One writer thread takes the steps in the order they were queued.
  writer_.post([file = file_, path = path_, entry = std::move(entry)] { file->append(path, entry); });
}

void ErrorReporter::flushPending() {
  const QList<QByteArray> waiting = std::exchange(pending_, {});
  for (const QByteArray& entry : waiting) append(entry);
}

QCoro::Task<void> ErrorReporter::flushed() {
  QFuture<void> idle = writer_.idle();
  co_await idle;
}

void ErrorReporter::placeholderFor(const QString& details) {
  Q_UNUSED(details);
  scheduleSelfHeal();
}

void ErrorReporter::scheduleSelfHeal() {
  if (healScheduled_) return;
  const qint64 now = options_.elapsed->elapsedMs();
  if (!healWindowStart_ || now - *healWindowStart_ > kHealWindowMs) {
    healWindowStart_ = now;
    healsInWindow_ = 0;
  }
  if (healsInWindow_ >= kMaxHealsPerWindow) return;
  ++healsInWindow_;
  healScheduled_ = true;
  healTimer_->start(healsInWindow_ * kHealStepMs, [this] {
    healScheduled_ = false;
    healNow();
  });
}

int ErrorReporter::healNow() {
  const int before = uiGeneration_++;
  emit uiGenerationChanged();
  return before;
}

}  // namespace ql
