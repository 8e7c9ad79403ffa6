#include "app/core/fileserver/web/remux_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace ql {
namespace {
constexpr qsizetype kChunk = 64 * 1024;
}

bool isRemuxExtension(const QString& path) {
  const auto dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  const QString ext = path.mid(dot + 1).toLower();
  for (const char* e : {"mkv", "avi", "flv", "wmv", "ts", "m2ts", "mts", "mpg", "mpeg", "vob", "ogv"}) {
    if (ext == QLatin1String(e)) return true;
  }
  return false;
}

QStringList RemuxStream::arguments(const QString& filePath) {
  return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
          QStringLiteral("-nostdin"),
          // ffmpeg probes the content: a playlist named .mkv must not make it
          // open URLs or other protocols.
          QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"), QStringLiteral("-i"), filePath,
          QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-movflags"),
          QStringLiteral("frag_keyframe+empty_moov+default_base_moof"), QStringLiteral("-f"), QStringLiteral("mp4"),
          QStringLiteral("pipe:1")};
}

RemuxStream::RemuxStream(QString ffmpegPath, QString filePath, QObject* parent)
    : QObject(parent), ffmpeg_(std::move(ffmpegPath)), file_(std::move(filePath)) {
  stallTimer_.setSingleShot(true);
  connect(&stallTimer_, &QTimer::timeout, this, [this] { onStall(); });
}

RemuxStream::~RemuxStream() {
  waiter_ = {};  // the owner is going away; nobody is left to resume
  finish();
}

bool RemuxStream::start() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ended_ = true;
    return false;
  }
  const int writeFd = fds[1];
  process_.setProgram(ffmpeg_);
  process_.setArguments(arguments(file_));
  process_.setStandardInputFile(QProcess::nullDevice());
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(QProcess::nullDevice());  // its complaints are of no use here
  // ffmpeg's standard output becomes our own pipe (dup2 clears close-on-exec
  // for fd 1 only), so reading it is under our control.
  process_.setChildProcessModifier([writeFd] { ::dup2(writeFd, STDOUT_FILENO); });
  process_.start();
  const bool started = process_.waitForStarted(10000);
  ::close(writeFd);
  if (!started) {
    ::close(fds[0]);
    ended_ = true;
    return false;
  }
  readFd_ = fds[0];
  ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) | O_NONBLOCK);
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  notifier_->setEnabled(false);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
  return true;
}

RemuxStream::Got RemuxStream::tryRead() {
  if (ended_ || readFd_ < 0) return Got::end;
  QByteArray buf(kChunk, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = ::read(readFd_, buf.data(), static_cast<size_t>(buf.size()));
    if (n > 0) {
      buf.truncate(n);
      chunk_ = std::move(buf);
      return Got::chunk;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::wait;
    finish();  // end of file (ffmpeg is done or died) or a read error
    return Got::end;
  }
}

bool RemuxStream::ChunkAwaiter::await_ready() { return stream->tryRead() != Got::wait; }

void RemuxStream::ChunkAwaiter::await_suspend(std::coroutine_handle<> h) {
  stream->waiter_ = h;
  stream->notifier_->setEnabled(true);
  if (stream->stallLimitMs_ > 0) stream->stallTimer_.start(stream->stallLimitMs_);
}

QByteArray RemuxStream::ChunkAwaiter::await_resume() { return std::exchange(stream->chunk_, QByteArray()); }

void RemuxStream::onReadable() {
  if (notifier_) notifier_->setEnabled(false);
  if (!waiter_) return;
  if (tryRead() == Got::wait) {
    notifier_->setEnabled(true);
    return;
  }
  stallTimer_.stop();
  std::exchange(waiter_, {}).resume();
}

void RemuxStream::onStall() {
  if (!waiter_) return;
  // ffmpeg gave nothing for the whole limit while we waited on it (a file
  // on a hung mount, a process stuck in its input): end it rather than keep
  // it until the server stops.
  stalled_ = true;
  abort();
}

void RemuxStream::abort() {
  finish();
  if (waiter_) std::exchange(waiter_, {}).resume();
}

void RemuxStream::finish() {
  ended_ = true;
  stallTimer_.stop();
  notifier_.reset();
  if (readFd_ >= 0) {
    ::close(readFd_);
    readFd_ = -1;
  }
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);  // SIGKILL: gone within milliseconds
  }
}

qint64 RemuxStream::processId() const { return process_.processId(); }

}  // namespace ql
