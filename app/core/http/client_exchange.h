#pragma once

#include "app/core/http/http_transport_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>
#include <string_view>

namespace ql {

// One request's reply with a time limit for each phase, awaited from a
// coroutine (one at a time). The phases:
//   connect: Qt has no connect time-out of its own and does not say when a
//            connection is up; until the request shows progress (sent, or
//            body bytes written) the limit is connect + send. The client
//            starts an exchange only when Qt will send it at once (see
//            WebDavDavClient), so time spent queued does not count;
//   send:    from the first progress until the answer's head, restarted
//            while a body is being sent, so a long upload fails only when
//            it stalls;
//   read:    a whole body read into memory must arrive within its limit;
//   idle:    a streamed body fails when no data arrives for that long.
// A limit that passes aborts the reply and throws HttpTransportError(Timeout).
// A body that ends short of its Content-Length throws
// HttpTransportError(Broken), also when Qt reports the reply as finished
// without an error. Destroying the exchange aborts a reply still running.
class ClientExchange : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds read{60000};
    std::chrono::milliseconds idle{60000};
  };

  ClientExchange(QNetworkReply* reply, Limits limits);
  ~ClientExchange() override;

  QNetworkReply* reply() const { return reply_; }
  // Called once when the exchange goes (the client frees the host's slot).
  void onEnd(std::function<void()> done) { onEnd_ = std::move(done); }

  // The status of the answer's head. A failure before any head throws
  // HttpTransportError: Connect for errors of the connection, Timeout,
  // Closed when abort() ended it.
  QCoro::Task<int> awaitHead();
  // The rest of the body, read whole within the read limit. A body that
  // breaks off throws HttpTransportError(Broken), and so does one longer
  // than `maxBytes`: refused by its Content-Length before any of it is read,
  // or ended as soon as it grows past the limit. The caller names the limit
  // of what it expects, so a peer cannot make it hold an endless answer.
  QCoro::Task<QByteArray> readAll(qint64 maxBytes);
  // Reads and discards the body within the read limit; ignores failures.
  QCoro::Task<void> drain();
  // The next piece of a streamed body, none at its end; idle limit.
  QCoro::Task<std::optional<QByteArray>> nextChunk();

  // Ends the exchange; a waiting coroutine throws HttpTransportError(Closed).
  void abort();

 private:
  // Suspends the one coroutine working on this exchange until notify().
  struct Change {
    ClientExchange* exchange;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->waiter_ = handle; }
    void await_resume() const noexcept {}
  };

  void arm(std::chrono::milliseconds limit, const char* what);
  void onProgress();
  void failIfBroken(bool headSeen);
  void failIfCutShort() const;
  // The Content-Length the head announces for its body, none when there is
  // none or it does not count (chunked, 204, 304).
  std::optional<qint64> announcedLength() const;
  [[noreturn]] void failTooLarge(qint64 maxBytes);
  QByteArray take();
  Change waitChange() { return Change{this}; }
  // Something changed: resumes the waiting coroutine from the event loop,
  // never from inside Qt's own signal emission (the coroutine may end the
  // exchange and the reply).
  void notify();

  QPointer<QNetworkReply> reply_;
  Limits limits_;
  QTimer timer_;
  const char* phase_ = "connecting";
  bool headSeen_ = false;
  bool timedOut_ = false;
  bool aborted_ = false;
  bool finished_ = false;
  std::coroutine_handle<> waiter_;
  std::function<void()> onEnd_;
  bool resumePosted_ = false;
  qint64 received_ = 0;  // body bytes taken from the reply
};

}  // namespace ql
