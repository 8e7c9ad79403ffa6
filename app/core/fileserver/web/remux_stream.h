#pragma once

// A fragmented MP4 stream of a video file, made on the fly by ffmpeg copying
// the streams into the MP4 container (the "remux=1" answer).
//
// ffmpeg writes into a pipe that this object reads only when the consumer
// asks for the next chunk, so a slow client holds ffmpeg back instead of
// piling the video up in memory. The process dies with the object (or on
// abort()), so a viewer who leaves stops the conversion.

#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace ql {

inline constexpr const char* kRemuxContentType = "video/mp4";
inline constexpr const char* kRemuxAcceptRanges = "none";
inline constexpr const char* kRemuxCacheControl = "no-store";

// Extensions (lower case, without the dot) that are remuxed.
bool isRemuxExtension(const QString& path);

class RemuxStream : public QObject {
  Q_OBJECT
 public:
  // The ffmpeg argument vector for `filePath`. Input is read only through
  // the file and pipe protocols, whatever the file's content claims to be.
  static QStringList arguments(const QString& filePath);

  RemuxStream(QString ffmpegPath, QString filePath, QObject* parent = nullptr);
  ~RemuxStream() override;

  // Starts ffmpeg; false when it cannot be started.
  bool start();

  // A read that waits longer than this for ffmpeg's next output ends the
  // stream as a stall: ffmpeg is killed and `stalled()` says so. 0: no limit.
  // Only time spent waiting on ffmpeg counts, never time the consumer takes.
  void setStallLimit(int ms) { stallLimitMs_ = ms; }
  bool stalled() const { return stalled_; }

  // co_await read(): the next chunk of ffmpeg's output (at most 64 KiB), or
  // an empty array at the end of the stream, after a failure or an abort.
  // One read at a time.
  struct ChunkAwaiter {
    RemuxStream* stream;
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h);
    QByteArray await_resume();
  };
  ChunkAwaiter read() { return ChunkAwaiter{this}; }

  // Kills ffmpeg and ends the stream; a pending read resumes with the empty
  // array. Safe to call more than once.
  void abort();

  qint64 processId() const;

 private:
  enum class Got { chunk, wait, end };
  Got tryRead();
  void onReadable();
  void onStall();
  void finish();

  QString ffmpeg_;
  QString file_;
  QProcess process_;
  int readFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  QByteArray chunk_;
  bool ended_ = false;
  std::coroutine_handle<> waiter_;
  int stallLimitMs_ = 0;
  bool stalled_ = false;
  QTimer stallTimer_;
};

}  // namespace ql
