#pragma once

// One request that came through the relay tunnel, as the file server's
// handlers see it: an HttpExchange whose request body arrives in body frames
// and whose answer leaves as response frames, all under one request id.
//
// The handler starts with the request head; body frames feed `readBody` as
// they arrive (TunnelBodyQueue keeps them, in a temporary file beyond a
// memory limit) and the end frame ends it. `sendBody` returns only while the
// socket has room (TunnelLink). When the tunnel drops, or the relay reuses
// the id for a new request, the exchange is aborted: every later read or
// send throws HttpAborted, and nothing more goes out for it.

#include "app/core/http/http_exchange.h"
#include "app/core/relay/tunnel_body_queue.h"

#include <coroutine>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class TunnelLink;

class TunnelExchange final : public HttpExchange, public std::enable_shared_from_this<TunnelExchange> {
 public:
  TunnelExchange(std::uint32_t requestId, HttpRequest request, std::shared_ptr<TunnelLink> link);

  std::uint32_t requestId() const { return requestId_; }

  const HttpRequest& request() const override { return request_; }
  QCoro::Task<QByteArray> readBody() override;
  QCoro::Task<void> sendHead(HttpResponseHead head) override;
  QCoro::Task<void> sendBody(QByteArray chunk) override;
  bool headSent() const override { return headSent_; }

  // What a method that carries no body may still bring without a declared
  // length (none of our clients sends one).
  static constexpr std::uint64_t kUndeclaredBodyLimit = 64 * 1024;

  // The visitor's Content-Length (the carriers take it out of the headers
  // the handler sees). A body longer than it, or a body beyond
  // kUndeclaredBodyLimit for a method that carries none, ends the exchange
  // with an error frame: the tunnel has no flow control toward us, so a
  // body nobody reads would otherwise pile up on disk without end. Other
  // methods without a length (a chunked upload) are not capped. A length
  // that is not a number counts as none.
  void declareBodyLength(const std::optional<std::string>& contentLength);

  // From the agent, as frames arrive.
  void pushBody(QByteArray piece);
  void endBody();
  bool bodyEnded() const { return bodyEnded_; }
  // Nothing more is read or sent. `now`: the waiting handler is resumed
  // before this returns (its owner is going away); otherwise from the event
  // loop.
  void abort(bool now);
  bool aborted() const { return aborted_; }

  // Ends the exchange on the tunnel once the handler is done: the end frame,
  // or the error frame with the failure's text when the handler failed or
  // its answer is incomplete. A handler that sent no answer gets 500.
  QCoro::Task<void> finish(std::optional<std::string> failure);

  // Resumes the waiting handler from the event loop (new body, room to
  // write, the link closed).
  void wakeLater();

  // Request bodies waiting in memory beyond this go to a temporary file.
  void setBodyMemoryLimit(qint64 bytes) {
    bodyMemoryLimit_ = bytes;
    body_ = TunnelBodyQueue(bytes);
  }

 private:
  struct Awaiter {
    TunnelExchange* ex;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { ex->waiter_ = h; }
    void await_resume() const noexcept {}
  };

  void sendFrame(int type, const QByteArray& payload);
  QCoro::Task<void> waitForRoom();
  void wakeNow();

  const std::uint32_t requestId_;
  HttpRequest request_;
  std::shared_ptr<TunnelLink> link_;
  TunnelBodyQueue body_;
  qint64 bodyMemoryLimit_ = TunnelBodyQueue::kDefaultMemoryLimit;
  std::uint64_t bodyLimit_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t bodyReceived_ = 0;
  bool bodyEnded_ = false;
  bool aborted_ = false;
  bool headSent_ = false;
  bool bodiless_ = false;
  bool lengthless_ = false;
  std::uint64_t bodyDeclared_ = 0;
  std::uint64_t bodySent_ = 0;
  bool finished_ = false;
  std::coroutine_handle<> waiter_;
};

}  // namespace ql
