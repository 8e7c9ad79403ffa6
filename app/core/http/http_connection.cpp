#include "app/core/http/http_connection.h"

#include "app/core/state/detached.h"

#include <QSslSocket>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <vector>

namespace ql {

namespace http = boost::beast::http;

namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr qsizetype kBodyPiece = 64 * 1024;

std::string serializeHead(const HttpResponseHead& head, bool keepAlive, bool chunked) {
  http::response<http::empty_body> res{static_cast<http::status>(head.status), 11};
  for (const auto& [name, value] : head.headers) res.insert(name, value);
  // 1xx, 204 and 304 never carry a length or a body.
  if (head.contentLength && head.status >= 200 && head.status != 204 && head.status != 304) {
    res.content_length(*head.contentLength);
  }
  if (chunked) res.chunked(true);
  res.keep_alive(keepAlive);
  http::response_serializer<http::empty_body> sr{res};
  sr.split(true);
  std::string out;
  boost::beast::error_code ec;
  while (!sr.is_header_done() && !ec) {
    sr.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      for (const auto b : boost::beast::buffers_range_ref(buffers))
        out.append(static_cast<const char*>(b.data()), b.size());
      sr.consume(boost::asio::buffer_size(buffers));
    });
  }
  return out;
}

}  // namespace

struct HttpConnection::Parser {
  http::request_parser<http::buffer_body> p;
};

HttpConnection::HttpConnection(QTcpSocket* socket, HttpHandler handler, QObject* parent)
    : QObject(parent), socket_(socket), handler_(std::move(handler)) {
  socket_->setParent(this);
  // A bounded read buffer makes the kernel's window close when a handler
  // stops reading: the upload waits instead of piling up in memory.
  socket_->setReadBufferSize(kReadBufferSize);
  // Head and body go out in separate writes; without this, Nagle's algorithm
  // and the peer's delayed ACK hold every small answer for tens of ms.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::wake);
  connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::wake);
  // Over TLS, bytesWritten reports bytes encrypted, not bytes sent: the
  // encrypted ones wait below and are counted apart (pendingWrite).
  if (auto* tls = qobject_cast<QSslSocket*>(socket_))
    connect(tls, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::wake);
  connect(socket_, &QTcpSocket::disconnected, this, [this] {
    closed_ = true;
    wake();
  });
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    closed_ = true;
    wake();
  });
  idle_.setSingleShot(true);
  idle_.setInterval(kIdleTimeoutMs);
  connect(&idle_, &QTimer::timeout, this, [this] { abort(); });
}

HttpConnection::~HttpConnection() {
  // A coroutine still waiting on this connection (its owner went away) is
  // resumed once more so that it unwinds and frees its frame instead of
  // staying suspended for ever.
  destroying_ = true;
  closed_ = true;
  if (auto h = std::exchange(waiter_, nullptr)) h.resume();
}

void HttpConnection::start() { runDetached(run(), "HTTP connection"); }

void HttpConnection::abort() {
  closed_ = true;
  socket_->abort();
  wake();
}

qint64 HttpConnection::pendingWrite() const {
  const auto* tls = qobject_cast<const QSslSocket*>(socket_);
  return socket_->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

bool HttpConnection::open() const { return !closed_ && socket_->state() == QAbstractSocket::ConnectedState; }

void HttpConnection::wake() {
  idle_.stop();
  if (auto h = std::exchange(waiter_, nullptr)) h.resume();
}

QCoro::Task<bool> HttpConnection::fill() {
  while (socket_->bytesAvailable() == 0) {
    if (!open()) co_return false;
    co_await EventAwaiter{this};
  }
  inbuf_.append(socket_->read(kReadBufferSize));
  co_return true;
}

void HttpConnection::startRequest() {
  // Nothing of the previous request's answer may carry over: a head the
  // parser refuses is answered with a fresh response of its own.
  parser_ = std::make_unique<Parser>();
  request_ = {};
  headSent_ = false;
  isHead_ = false;
  expectContinue_ = false;
  bodyDeclared_ = 0;
  bodySent_ = 0;
  lengthless_ = false;
  chunked_ = false;
  bodyError_ = 0;
}

// The transfer codings of the request, all Transfer-Encoding fields in order,
// must end in "chunked", the one coding served: otherwise the body's length
// cannot be known, and reading the request as bodiless would take its body
// for the next request. 0 when the framing is sound, else the status to
// refuse it with.
int HttpConnection::refusedFraming() const {
  const auto& msg = parser_->p.get();
  bool present = false;
  std::vector<std::string> codings;
  for (const auto& field : msg) {
    if (field.name() != http::field::transfer_encoding) continue;
    present = true;
    const std::string_view value(field.value().data(), field.value().size());
    std::size_t start = 0;
    while (start <= value.size()) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      std::string_view item = value.substr(start, comma - start);
      item = item.substr(0, item.find(';'));  // parameters
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (!item.empty()) {
        std::string lower(item);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        codings.push_back(std::move(lower));
      }
      start = comma + 1;
    }
  }
  if (!present) return 0;
  // HTTP/1.0 knows no transfer codings; chunked must come last, and once.
  if (msg.version() < 11 || codings.empty() || codings.back() != "chunked") return 400;
  if (std::count(codings.begin(), codings.end(), "chunked") > 1) return 400;
  // A coding applied before the chunks (gzip, ...) is not served.
  if (codings.size() > 1) return 501;
  // The parser must read the body as chunked too, or the two readings differ.
  return parser_->p.chunked() ? 0 : 400;
}

QCoro::Task<bool> HttpConnection::readHead() {
  startRequest();
  parser_->p.header_limit(kHeaderLimit);
  // Uploads of any size stream through. (Boost 1.74 reads boost::none here as
  // a limit of zero, so the largest number stands for "no limit".)
  parser_->p.body_limit(std::numeric_limits<std::uint64_t>::max());
  while (!parser_->p.is_header_done()) {
    if (inbuf_.isEmpty() && !co_await fill()) co_return false;
    boost::beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->p.put(boost::asio::buffer(inbuf_.constData(), static_cast<std::size_t>(inbuf_.size())), ec);
    } catch (const std::exception&) {
      ec = http::error::header_limit;  // a field the parser cannot hold
    }
    inbuf_.remove(0, static_cast<qsizetype>(used));
    if (ec == http::error::need_more) {
      if (!co_await fill()) co_return false;
      continue;
    }
    if (ec) {
      keepAlive_ = false;
      const int status = ec == http::error::header_limit ? 431 : 400;
      co_await answerBare(status);
      co_return false;
    }
  }
  if (const int refused = refusedFraming()) {
    keepAlive_ = false;
    co_await answerBare(refused);
    co_return false;
  }
  const auto& msg = parser_->p.get();
  request_.method = std::string(msg.method_string());
  request_.target = std::string(msg.target());
  for (const auto& field : msg)
    request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  keepAlive_ = parser_->p.keep_alive();
  const auto expect = request_.header("Expect");
  expectContinue_ = expect && (*expect == "100-continue" || *expect == "100-Continue");
  isHead_ = request_.method == "HEAD";
  co_return true;
}

QCoro::Task<QByteArray> HttpConnection::readBody() {
  if (!parser_ || parser_->p.is_done()) co_return QByteArray();
  if (expectContinue_) {
    expectContinue_ = false;
    if (!headSent_) co_await writeRaw("HTTP/1.1 100 Continue\r\n\r\n");
  }
  QByteArray out(kBodyPiece, Qt::Uninitialized);
  while (true) {
    auto& body = parser_->p.get().body();
    body.data = out.data();
    body.size = static_cast<std::size_t>(out.size());
    boost::beast::error_code ec;
    std::size_t used = 0;
    // At most the head's limit at a time: a chunk line or the trailer
    // section that does not fit in it is refused rather than buffered on.
    const auto offered = std::min<std::size_t>(static_cast<std::size_t>(inbuf_.size()), kHeaderLimit);
    if (offered > 0) {
      try {
        used = parser_->p.put(boost::asio::buffer(inbuf_.constData(), offered), ec);
      } catch (const std::exception&) {
        ec = http::error::header_limit;  // a trailer field the parser cannot hold
      }
      inbuf_.remove(0, static_cast<qsizetype>(used));
    } else {
      ec = http::error::need_more;
    }
    if (ec == http::error::need_buffer) ec = {};
    if (ec == http::error::need_more && used == 0 && offered == kHeaderLimit) ec = http::error::header_limit;
    const auto produced = static_cast<qsizetype>(out.size() - static_cast<qsizetype>(body.size));
    if (ec && ec != http::error::need_more) {
      keepAlive_ = false;
      bodyError_ = ec == http::error::header_limit ? 431 : 400;
      throw HttpAborted("malformed request body");
    }
    if (produced > 0 || parser_->p.is_done()) {
      out.truncate(produced);
      co_return out;
    }
    if (ec == http::error::need_more || used == 0) {
      if (!co_await fill()) {
        // The peer closed before the body ended: beast accepts the end of a
        // body without a length only through put_eof.
        throw HttpAborted("request body ended early");
      }
    }
  }
}

QCoro::Task<void> HttpConnection::writeRaw(QByteArray bytes) {
  if (!open()) throw HttpAborted("connection closed");
  socket_->write(bytes);
  while (pendingWrite() > kWriteHighWater) {
    if (!open()) throw HttpAborted("connection closed");
    co_await EventAwaiter{this};
  }
}

QCoro::Task<void> HttpConnection::flushAndWait() {
  while (open() && pendingWrite() > 0) co_await EventAwaiter{this};
}

QCoro::Task<void> HttpConnection::sendHead(HttpResponseHead head) {
  if (headSent_) throw std::logic_error("response head sent twice");
  // A request body left unread would be taken for the next request.
  if (parser_ && !parser_->p.is_done()) keepAlive_ = false;
  headSent_ = true;
  expectContinue_ = false;
  const bool bodiless = isHead_ || head.status < 200 || head.status == 204 || head.status == 304;
  // A body without a length goes out in chunks, the last one written when
  // the handler returns; an HTTP/1.0 client knows no chunks and reads such a
  // body up to the end of the connection instead.
  const bool untilEnd = !bodiless && !head.contentLength;
  const bool http10 = parser_ && parser_->p.get().version() < 11;
  if (untilEnd && http10) keepAlive_ = false;
  chunked_ = untilEnd && !http10;
  lengthless_ = untilEnd;
  bodyDeclared_ = bodiless ? 0 : untilEnd ? std::numeric_limits<std::uint64_t>::max() : *head.contentLength;
  const std::string text = serializeHead(head, keepAlive_, chunked_);
  co_await writeRaw(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

QCoro::Task<void> HttpConnection::sendBody(QByteArray chunk) {
  if (!headSent_) throw std::logic_error("body before head");
  if (bodySent_ + static_cast<std::uint64_t>(chunk.size()) > bodyDeclared_)
    throw std::logic_error("body longer than declared");
  bodySent_ += static_cast<std::uint64_t>(chunk.size());
  if (chunk.isEmpty()) co_return;  // in chunked form an empty chunk would end the body
  if (chunked_) chunk = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
  co_await writeRaw(std::move(chunk));
}

QCoro::Task<void> HttpConnection::answerBare(int status) {
  HttpResponseHead head;
  head.status = status;
  try {
    co_await sendHead(std::move(head));
  } catch (const HttpAborted&) {
  }
}

QCoro::Task<void> HttpConnection::serve() {
  QPointer<HttpConnection> self(this);
  while (open()) {
    if (!co_await readHead()) break;
    bool aborted = false;
    bool failed = false;
    try {
      co_await handler_(*this);
      if (headSent_ && lengthless_) {
        if (chunked_) co_await writeRaw(QByteArray("0\r\n\r\n"));
        bodyDeclared_ = bodySent_;  // the body is complete
      }
    } catch (const HttpAborted&) {
      aborted = true;
    } catch (...) {
      failed = true;
    }
    if (!self) co_return;
    if (aborted) {
      // The peer went away, or sent a body the parser refused; only the
      // latter is answered, and only while no head has gone out.
      if (bodyError_ == 0 || headSent_) break;
      failed = true;
    }
    if (!headSent_) {
      // A body the parser refused is answered as such; other failures
      // before the head answer 500; after it the connection is cut.
      keepAlive_ = false;
      const int status = bodyError_ != 0 ? bodyError_ : 500;
      co_await answerBare(status);
      break;
    }
    if (failed || bodySent_ != bodyDeclared_) break;
    if (!keepAlive_ || !parser_->p.is_done()) {
      keepAlive_ = false;
      break;
    }
  }
}

QCoro::Task<void> HttpConnection::run() {
  QPointer<HttpConnection> self(this);
  bool broken = false;
  try {
    co_await serve();
  } catch (...) {
    // Whatever went wrong, the connection ends here and is deleted; a
    // connection left behind would hold its memory with no idle limit.
    broken = true;
  }
  if (!self) co_return;
  if (!broken && open() && !(headSent_ && bodySent_ != bodyDeclared_)) {
    co_await flushAndWait();
    socket_->disconnectFromHost();
  } else {
    socket_->abort();
  }
  idle_.stop();
  if (!destroying_) deleteLater();
}

}  // namespace ql
