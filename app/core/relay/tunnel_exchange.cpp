#include "app/core/relay/tunnel_exchange.h"

#include "app/core/relay/tunnel_frame.h"
#include "app/core/relay/tunnel_link.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ql {

namespace {

// Several values of one header travel joined with a comma, in first-seen
// order of the names.
TunnelHeaders joinedHeaders(const HttpHeaders& headers) {
  TunnelHeaders out;
  for (const auto& [name, value] : headers) {
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& h) { return h.first == name; });
    if (same == out.end()) {
      out.emplace_back(name, value);
    } else {
      same->second += "," + value;
    }
  }
  return out;
}

// Methods whose requests carry no body.
bool carriesNoBody(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "DELETE" || method == "OPTIONS" || method == "MKCOL" ||
         method == "MOVE" || method == "COPY" || method == "UNLOCK";
}

}  // namespace

TunnelExchange::TunnelExchange(std::uint32_t requestId, HttpRequest request, std::shared_ptr<TunnelLink> link)
    : requestId_(requestId), request_(std::move(request)), link_(std::move(link)) {
  bodiless_ = request_.method == "HEAD";
  if (carriesNoBody(request_.method)) bodyLimit_ = kUndeclaredBodyLimit;
}

void TunnelExchange::declareBodyLength(const std::optional<std::string>& contentLength) {
  if (!contentLength) return;
  std::string_view text = *contentLength;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() > 18) return;
  std::uint64_t length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return;
    length = length * 10 + std::uint64_t(c - '0');
  }
  // A declared length never lifts the small bound of a method that carries
  // no body: a GET naming a huge length would otherwise spill as freely as
  // one naming none.
  bodyLimit_ = carriesNoBody(request_.method) ? std::min(length, kUndeclaredBodyLimit) : length;
}

void TunnelExchange::wakeNow() {
  if (auto h = std::exchange(waiter_, nullptr)) h.resume();
}

void TunnelExchange::wakeLater() {
  if (!waiter_) return;
  std::weak_ptr<TunnelExchange> weak = weak_from_this();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak] {
        if (auto self = weak.lock()) self->wakeNow();
      },
      Qt::QueuedConnection);
}

void TunnelExchange::pushBody(QByteArray piece) {
  if (aborted_ || bodyEnded_) return;
  bodyReceived_ += std::uint64_t(piece.size());
  if (bodyReceived_ > bodyLimit_) {
    // Nothing of it is kept; the relay learns the request is over, and the
    // handler at its next read or write.
    body_ = TunnelBodyQueue(bodyMemoryLimit_);
    if (!finished_) {
      finished_ = true;
      if (link_ && link_->open()) sendFrame(static_cast<int>(TunnelFrameType::Error), "request body too long");
    }
    abort(false);
    return;
  }
  // A piece that cannot be kept breaks the queue: the handler learns it on
  // its next read.
  (void)body_.push(std::move(piece));
  wakeLater();
}

void TunnelExchange::endBody() {
  if (bodyEnded_) return;
  bodyEnded_ = true;
  wakeLater();
}

void TunnelExchange::abort(bool now) {
  aborted_ = true;
  if (now) {
    wakeNow();
  } else {
    wakeLater();
  }
}

QCoro::Task<QByteArray> TunnelExchange::readBody() {
  while (true) {
    if (aborted_) throw HttpAborted("tunnel closed");
    if (body_.broken()) throw HttpAborted("request body could not be buffered");
    QByteArray piece = body_.pop();
    if (!piece.isEmpty()) co_return piece;
    if (body_.broken()) continue;
    if (bodyEnded_) co_return QByteArray();
    co_await Awaiter{this};
  }
}

void TunnelExchange::sendFrame(int type, const QByteArray& payload) {
  if (link_) link_->send(packFrame(static_cast<std::uint8_t>(type), requestId_, payload));
}

QCoro::Task<void> TunnelExchange::waitForRoom() {
  while (true) {
    if (aborted_ || !link_ || !link_->open()) throw HttpAborted("tunnel closed");
    if (link_->hasRoom()) co_return;
    link_->waitForRoom(shared_from_this());
    co_await Awaiter{this};
  }
}

QCoro::Task<void> TunnelExchange::sendHead(HttpResponseHead head) {
  if (headSent_) throw std::logic_error("response head sent twice");
  if (aborted_ || !link_ || !link_->open()) throw HttpAborted("tunnel closed");
  headSent_ = true;
  const bool noBody = head.status < 200 || head.status == 204 || head.status == 304;
  TunnelResponseHead out;
  out.status = head.status;
  out.headers = joinedHeaders(head.headers);
  // What an HTTP replay would have carried: the length of the GET answer,
  // also for HEAD; none for a body that ends with the handler.
  if (head.contentLength && !noBody) out.headers.emplace_back("Content-Length", std::to_string(*head.contentLength));
  bodiless_ = bodiless_ || noBody;
  lengthless_ = !bodiless_ && !head.contentLength;
  bodyDeclared_ = bodiless_ ? 0 : lengthless_ ? std::numeric_limits<std::uint64_t>::max() : *head.contentLength;
  sendFrame(static_cast<int>(TunnelFrameType::ResponseHead), encodeResponseHead(out));
  co_await waitForRoom();
}

QCoro::Task<void> TunnelExchange::sendBody(QByteArray chunk) {
  if (!headSent_) throw std::logic_error("body before head");
  if (bodySent_ + static_cast<std::uint64_t>(chunk.size()) > bodyDeclared_)
    throw std::logic_error("body longer than declared");
  if (aborted_ || !link_ || !link_->open()) throw HttpAborted("tunnel closed");
  bodySent_ += static_cast<std::uint64_t>(chunk.size());
  if (chunk.isEmpty()) co_return;
  sendFrame(static_cast<int>(TunnelFrameType::ResponseBody), chunk);
  co_await waitForRoom();
}

QCoro::Task<void> TunnelExchange::finish(std::optional<std::string> failure) {
  if (finished_) co_return;
  finished_ = true;
  if (aborted_ || !link_ || !link_->open()) co_return;
  if (!failure && !headSent_) {
    HttpResponseHead head;
    head.status = 500;
    try {
      co_await sendHead(std::move(head));
    } catch (const HttpAborted&) {
      co_return;
    }
  }
  if (!failure && !lengthless_ && bodySent_ != bodyDeclared_) failure = "answer ended early";
  if (failure) {
    sendFrame(static_cast<int>(TunnelFrameType::Error), QByteArray::fromStdString(*failure));
  } else {
    sendFrame(static_cast<int>(TunnelFrameType::ResponseEnd), {});
  }
}

}  // namespace ql
