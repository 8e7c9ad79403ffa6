#include "qtcommon/bounded_fetch.h"

#include "qtcommon/public_address.h"
#include "qtcommon/reply_errors.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace ql {

namespace {

using ReplyPtr = LaterPtr<QNetworkReply>;

// How much Qt may read ahead of the call: the memory an answer can take
// before the byte limit sees it.
constexpr qint64 kReadAhead = 256 * 1024;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QString& scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

// What one request's reply did, filled in from its signals.
struct Hop {
  FetchError cut = FetchError::none;  // set when the call ended the reply itself
  QString cutText;
  bool headSeen = false;
  bool keep = false;      // the body is the caller's (an accepted status)
  bool ended = false;     // ended by the call with all it wanted (the head, or the first bytes)
  qint64 announced = -1;  // Content-Length, when it counts
  qint64 received = 0;    // body bytes, kept or not
  QByteArray body;
};

qint64 announcedLength(QNetworkReply& reply, int status) {
  if (reply.rawHeader("Transfer-Encoding").toLower().contains("chunked")) return -1;
  if (status == 204 || status == 304) return -1;  // no body whatever the head says
  bool ok = false;
  const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
  return ok ? length : -1;
}

// Ends the reply from the event loop: Qt takes an abort from inside the
// reply's own metaDataChanged or readyRead badly (it reports the error
// twice). Whatever arrives meanwhile is left unread.
void endSoon(QNetworkReply* reply) {
  QTimer::singleShot(0, reply, [reply] {
    if (!reply->isFinished()) reply->abort();
  });
}

void stop(QNetworkReply* reply, Hop& hop, FetchError why, QString text) {
  if (hop.cut == FetchError::none) {
    hop.cut = why;
    hop.cutText = std::move(text);
  }
  endSoon(reply);
}

QString tooLargeText(qint64 maxBytes) { return QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes); }

// Takes what arrived: kept, handed to the sink, or skipped.
void take(QNetworkReply* reply, Hop& hop, const FetchRequest& request) {
  if (hop.cut != FetchError::none || hop.ended) return;
  const qint64 maxBytes = request.limits.maxBytes;
  if (!hop.keep) {
    hop.received += reply->skip(reply->bytesAvailable());
    return;
  }
  if (hop.received + reply->bytesAvailable() > maxBytes && !request.truncate) {
    stop(reply, hop, FetchError::tooLarge, tooLargeText(maxBytes));
    return;
  }
  const QByteArray chunk = reply->read(maxBytes - hop.received);
  hop.received += chunk.size();
  if (request.sink && !chunk.isEmpty()) {
    if (QString refused = request.sink(chunk, hop.announced); !refused.isEmpty()) {
      stop(reply, hop, FetchError::sinkFailed, std::move(refused));
      return;
    }
  } else if (!request.sink) {
    hop.body += chunk;
  }
  if (hop.received >= maxBytes && request.truncate && reply->bytesAvailable() > 0) {
    hop.ended = true;
    endSoon(reply);
  }
}

QNetworkReply* send(QNetworkAccessManager& nam, const QNetworkRequest& request, const QByteArray& verb,
                    const QByteArray& body) {
  if (verb == "GET") return nam.get(request);
  if (verb == "HEAD") return nam.head(request);
  if (verb == "POST") return nam.post(request, body);
  return nam.sendCustomRequest(request, verb, body);
}

std::chrono::milliseconds leftOf(const FetchRequest& request, const QElapsedTimer& clock) {
  if (!request.limits.total) return std::chrono::milliseconds::max();
  return *request.limits.total - std::chrono::milliseconds(clock.elapsed());
}

FetchResult failed(FetchResult result, FetchError error, QString text) {
  result.error = error;
  result.errorText = std::move(text);
  return result;
}

}  // namespace

QByteArray FetchResult::header(const QByteArray& name) const {
  const QByteArray wanted = name.toLower();
  for (const auto& [key, value] : headers) {
    if (key.toLower() == wanted) return value;
  }
  return {};
}

HttpClient::HttpClient(Proxy proxy) : nam_(std::make_unique<QNetworkAccessManager>()) {
  if (proxy == Proxy::none) nam_->setProxy(QNetworkProxy::NoProxy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<FetchResult> boundedFetch(FetchRequest request, HttpClient::Proxy proxy) {
  HttpClient client(proxy);
  FetchResult result = co_await client.fetch(std::move(request));
  co_return result;
}

QCoro::Task<std::optional<QByteArray>> fetchBody(HttpClient& client, FetchRequest request) {
  FetchResult answer = co_await client.fetch(std::move(request));
  if (!answer.ok()) co_return std::nullopt;
  co_return std::move(answer.body);
}

QNetworkRequest freshRequest(const QUrl& url, const QList<QSslCertificate>& authorities) {
  QNetworkRequest request(url);
  if (url.scheme() == QLatin1String("https") && !authorities.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(authorities);
    request.setSslConfiguration(tls);
  }
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  return request;
}

FetchRequest simpleRequest(QNetworkRequest request, QByteArray body, std::chrono::milliseconds limit, qint64 maxBytes) {
  FetchRequest fetch;
  fetch.request = std::move(request);
  if (!body.isNull()) fetch.verb = "POST";
  fetch.body = std::move(body);
  fetch.limits.connect = limit;
  fetch.limits.total = limit;
  fetch.limits.maxBytes = maxBytes;
  return fetch;
}

QCoro::Task<FetchResult> HttpClient::fetch(FetchRequest request) {
  QElapsedTimer clock;
  clock.start();
  FetchResult result;
  QUrl url = request.request.url();
  QByteArray verb = request.verb;
  QByteArray body = request.body;
  for (int hop = 0;; ++hop) {
    result = FetchResult{};
    result.url = url;
    QNetworkRequest asked = request.request;
    asked.setUrl(url);
    asked.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.pin) {
      if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url.scheme())) {
        co_return failed(result, FetchError::refusedAddress, QStringLiteral("not a web address"));
      }
      const std::optional<QHostAddress> address = co_await request.pin(url.host());
      if (!address) co_return failed(result, FetchError::refusedAddress, QStringLiteral("refused address"));
      QUrl pinned = url;
      pinned.setUserInfo({});
      pinned.setFragment({});
      pinned.setHost(address->toString());
      asked.setUrl(pinned);
      asked.setRawHeader("Host", hostHeader(url));
      if (url.scheme() == QLatin1String("https")) asked.setPeerVerifyName(url.host());
      // One connection per request, so the pinned address is the one used.
      asked.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    const std::chrono::milliseconds left = leftOf(request, clock);
    if (left.count() <= 0) co_return failed(result, FetchError::timedOut, QStringLiteral("timed out"));

    ReplyPtr reply(send(*nam_, asked, verb, body));
    QNetworkReply* r = reply.get();
    r->setReadBufferSize(std::min<qint64>(request.limits.maxBytes + 1, kReadAhead));
    auto state = std::make_shared<Hop>();
    const FetchRequest* req = &request;  // the coroutine's frame outlives the reply's signals
    QTimer* idle = nullptr;
    if (request.limits.idle) {
      idle = new QTimer(r);
      idle->setSingleShot(true);
      idle->setInterval(*request.limits.idle);
      QObject::connect(idle, &QTimer::timeout, r,
                       [r, state] { stop(r, *state, FetchError::timedOut, QStringLiteral("no data in time")); });
    }
    const QMetaObject::Connection onHead =
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, state, req, idle] {
          const QVariant code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
          if (!code.isValid() || state->headSeen) return;
          state->headSeen = true;
          if (idle) idle->start();
          if (req->limits.body) {
            QTimer::singleShot(*req->limits.body, r, [r, state] {
              stop(r, *state, FetchError::timedOut, QStringLiteral("body not in time"));
            });
          }
          const int status = code.toInt();
          const bool followed = isRedirect(status) && req->maxRedirects > 0 && !r->rawHeader("Location").isEmpty();
          state->keep = (req->accepted.isEmpty() || req->accepted.contains(status)) && !followed;
          state->announced = announcedLength(*r, status);
          if (!state->keep && status < 400) {
            // A redirect to follow or a status the caller refuses: its body is
            // not wanted. (An error status Qt has flagged already is read
            // past instead: aborting it makes Qt report a second error.)
            state->ended = true;
            endSoon(r);
          } else if (state->keep && !req->truncate && state->announced > req->limits.maxBytes) {
            stop(r, *state, FetchError::tooLarge, tooLargeText(req->limits.maxBytes));
          }
        });
    const QMetaObject::Connection onData = QObject::connect(r, &QNetworkReply::readyRead, r, [r, state, req, idle] {
      if (idle && !r->isFinished()) idle->start();
      if (state->headSeen) take(r, *state, *req);
    });
    QTimer::singleShot(request.limits.connect, r, [r, state] {
      if (!state->headSeen) stop(r, *state, FetchError::timedOut, QStringLiteral("no answer in time"));
    });
    if (request.limits.total) {
      QTimer::singleShot(left, r, [r, state] { stop(r, *state, FetchError::timedOut, QStringLiteral("timed out")); });
    }
    if (!r->isFinished()) co_await r;
    // Goes on from the event loop, never inside the reply's own signal: the
    // caller may then drop the client and its manager at once.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (idle) idle->stop();
    if (state->headSeen) take(r, *state, request);
    // The handlers point into this frame: none may run once the call goes on.
    QObject::disconnect(onHead);
    QObject::disconnect(onData);

    const QVariant code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = code.isValid() ? code.toInt() : 0;
    result.headers = r->rawHeaderPairs();
    if (state->cut != FetchError::none) co_return failed(result, state->cut, state->cutText);
    if (!state->ended && isExchangeError(r->error())) co_return failed(result, FetchError::network, r->errorString());
    if (!code.isValid()) co_return failed(result, FetchError::network, QStringLiteral("answer without a status"));
    // Qt 6.4 may take a connection that closes mid-body for the end of a
    // body without a length, and finish without an error.
    if (!state->ended && state->announced >= 0 && state->received < state->announced) {
      co_return failed(
          result, FetchError::network,
          QStringLiteral("the answer broke off after %1 of %2 bytes").arg(state->received).arg(state->announced));
    }

    const QByteArray location = r->rawHeader("Location");
    if (isRedirect(result.status) && !location.isEmpty() && request.maxRedirects > 0) {
      if (hop >= request.maxRedirects)
        co_return failed(result, FetchError::network, QStringLiteral("too many redirects"));
      const QUrl next = url.resolved(QUrl::fromEncoded(location));
      if (!next.isValid() || !isWebScheme(next.scheme())) {
        co_return failed(result, FetchError::network, QStringLiteral("redirect to a non-web address"));
      }
      // A secure request never goes on in the clear.
      if (url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) {
        co_return failed(result, FetchError::network, QStringLiteral("insecure redirect"));
      }
      if (result.status == 303 || ((result.status == 301 || result.status == 302) && verb == "POST")) {
        verb = "GET";
        body.clear();
      }
      url = next;
      continue;
    }
    if (!state->keep) {
      co_return failed(result, FetchError::httpStatus, QStringLiteral("status %1").arg(result.status));
    }
    result.body = std::move(state->body);
    co_return result;
  }
}

}  // namespace ql
