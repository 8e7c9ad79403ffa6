#pragma once

// HTTP/1.1 over one QTcpSocket on the application's event loop: Boost.Beast
// parses requests and writes response heads, the socket's own buffers give
// back-pressure (the read buffer is bounded, writes wait while much is
// queued). Requests on one connection are served one after another.

#include "app/core/http/http_exchange.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>

namespace ql {

using HttpHandler = std::function<QCoro::Task<void>(HttpExchange&)>;

class HttpConnection : public QObject, public HttpExchange {
  Q_OBJECT
 public:
  // Takes the socket; deletes itself when the connection ends.
  HttpConnection(QTcpSocket* socket, HttpHandler handler, QObject* parent = nullptr);
  ~HttpConnection() override;

  void start();
  // How long the peer may keep us waiting (for a request, a body piece or
  // room to write) before the connection is cut.
  void setIdleTimeout(int ms) { idle_.setInterval(ms); }
  // Cuts the connection at once (server stop).
  void abort();

  const HttpRequest& request() const override { return request_; }
  QCoro::Task<QByteArray> readBody() override;
  QCoro::Task<void> sendHead(HttpResponseHead head) override;
  QCoro::Task<void> sendBody(QByteArray chunk) override;
  bool headSent() const override { return headSent_; }

  static constexpr qint64 kReadBufferSize = 256 * 1024;
  static constexpr qint64 kWriteHighWater = 2 * 1024 * 1024;
  static constexpr int kIdleTimeoutMs = 120000;

 private:
  struct Parser;
  struct EventAwaiter {
    HttpConnection* c;
    bool await_ready() const noexcept { return false; }
    // The idle limit runs only while waiting on the peer, never while a
    // handler works (a large ZIP may take minutes to build).
    void await_suspend(std::coroutine_handle<> h) noexcept {
      c->waiter_ = h;
      c->idle_.start();
    }
    void await_resume() const noexcept {}
  };

  QCoro::Task<void> run();
  QCoro::Task<void> serve();
  void startRequest();
  QCoro::Task<bool> readHead();
  int refusedFraming() const;
  QCoro::Task<bool> fill();
  QCoro::Task<void> writeRaw(QByteArray bytes);
  QCoro::Task<void> flushAndWait();
  QCoro::Task<void> answerBare(int status);
  void wake();
  bool open() const;
  // Bytes queued and not yet handed to the kernel (over TLS, before and
  // after encryption).
  qint64 pendingWrite() const;

  QTcpSocket* socket_;
  HttpHandler handler_;
  std::unique_ptr<Parser> parser_;
  QByteArray inbuf_;
  HttpRequest request_;
  bool headSent_ = false;
  bool isHead_ = false;
  bool keepAlive_ = true;
  bool expectContinue_ = false;
  std::uint64_t bodyDeclared_ = 0;
  std::uint64_t bodySent_ = 0;
  bool lengthless_ = false;  // this response's body has no length: it ends with the handler
  bool chunked_ = false;     // ... and goes out in chunked encoding (HTTP/1.1)
  // The status a request body the parser refused is answered with (400, or
  // 431 for a chunk line or trailer section over the size limit); 0 while
  // the body is sound.
  int bodyError_ = 0;
  bool closed_ = false;
  bool destroying_ = false;
  std::coroutine_handle<> waiter_;
  QTimer idle_;
};

}  // namespace ql
