#pragma once
// The one bounded HTTP call of the application and the paste helper. Every
// request made to a server outside the program's control goes through it,
// so none can be held open, grow without end or reach an address its
// caller did not allow:
//   - a connect limit: from sending the request until the answer's head.
//     Qt 6.4 says neither when a connection is up nor when a request without
//     a body has left, so the connection's limit runs until the head;
//   - a total limit over the whole call (redirects, address look-ups and
//     body included), or none for a download whose progress the user sees;
//     optionally limits for the body alone and for a body that stalls;
//   - a byte limit on the body, refused up front by its Content-Length and
//     ended as soon as a body without one grows past it; the body is kept in
//     memory or handed to a sink chunk by chunk;
//   - optional pinning: every hop connects only to the address that the pin
//     gives for its host (the name stays in the Host header and, for https,
//     in the certificate check and SNI); a host without one is refused.
// The result carries the status, the answer's headers, the body and a
// typed error.

#include "qtcommon/delete_later.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ql {

enum class FetchError {
  none,
  timedOut,        // a limit passed: the connect limit or the total one
  tooLarge,        // the body is longer than the byte limit
  refusedAddress,  // the pin gave no address for a host
  network,         // no connection, a broken answer, an unsafe redirect
  httpStatus,      // an answer whose status the caller did not accept
  sinkFailed,      // the sink refused a chunk (a full disk)
};

struct FetchLimits {
  std::chrono::milliseconds connect{10000};  // until the answer's head
  std::optional<std::chrono::milliseconds> total{std::chrono::milliseconds(30000)};
  qint64 maxBytes = 1 << 20;
  // For the body once the head is in, and without body data: for callers
  // that give a slow body time of its own.
  std::optional<std::chrono::milliseconds> body;
  std::optional<std::chrono::milliseconds> idle;
};

// The address to connect to for a host (a name or an address literal, with
// or without brackets); none when nothing may be fetched from it.
using PinAddress = std::function<QCoro::Task<std::optional<QHostAddress>>(QString host)>;

// Takes one chunk of an accepted answer's body as it arrives, with the
// length the head announced (-1 when none). An empty text: taken; any other
// text ends the call with FetchError::sinkFailed and that text.
using BodySink = std::function<QString(const QByteArray& chunk, qint64 announced)>;

// Qt's own limit for the redirects it follows: what callers that followed
// redirects through Qt keep.
inline constexpr int kFollowRedirects = 50;

struct FetchRequest {
  // Address, headers, TLS configuration and attributes as the caller wants
  // them; the call sets the redirect policy (it follows redirects itself)
  // and, when pinning, the address connected to.
  QNetworkRequest request;
  QByteArray verb = "GET";
  QByteArray body;  // sent with any verb but GET and HEAD
  FetchLimits limits;
  // Statuses whose body is read; any other ends the call with
  // FetchError::httpStatus (status and headers kept). Empty: every status.
  QList<int> accepted{200};
  // A body past the byte limit ends there without an error (the first
  // bytes are all the caller looks at).
  bool truncate = false;
  // Redirects followed (301, 302, 303, 307, 308 with a Location), each to
  // http or https only and never from https down to http; 0: the redirect is
  // the answer.
  int maxRedirects = 0;
  PinAddress pin;
  // Where an accepted body goes instead of `FetchResult::body`.
  BodySink sink;
};

struct FetchResult {
  FetchError error = FetchError::none;
  QString errorText;  // empty without an error
  int status = 0;     // 0 when no answer's head arrived
  QUrl url;           // the last address asked, as named (never the pinned one)
  QList<QNetworkReply::RawHeaderPair> headers;
  QByteArray body;  // an accepted answer's body (none with a sink)

  bool ok() const { return error == FetchError::none; }
  // The first header of that name (any letter case); empty when none.
  QByteArray header(const QByteArray& name) const;
};

// One manager for successive calls, so they reuse its connections. It must
// outlive the calls made through it. `fetch` goes on from the event loop,
// never inside a reply's signal, so a caller may drop the client as soon
// as a call ends: the manager goes at once, its worker thread with it.
class HttpClient {
 public:
  enum class Proxy { system, none };
  explicit HttpClient(Proxy proxy = Proxy::system);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  QCoro::Task<FetchResult> fetch(FetchRequest request);

  // The manager itself, for callers that work a reply directly: the WebDAV
  // client's streamed transfers (ClientExchange) and the relay agent's
  // replayed requests.
  QNetworkAccessManager& manager() { return *nam_; }

 private:
  std::unique_ptr<QNetworkAccessManager> nam_;
};

// One call with a client of its own, dropped with its connections when the
// call ends.
QCoro::Task<FetchResult> boundedFetch(FetchRequest request, HttpClient::Proxy proxy = HttpClient::Proxy::system);

// A request for `url` that neither reads nor fills Qt's cache, trusting only
// `authorities` for https when any are given (the system's otherwise): what
// a page fetched on the user's behalf (a link's title, a saved page's
// pictures) is asked with.
QNetworkRequest freshRequest(const QUrl& url, const QList<QSslCertificate>& authorities);

// The body of an accepted answer; none on any error, for callers to whom
// every failure is the same.
QCoro::Task<std::optional<QByteArray>> fetchBody(HttpClient& client, FetchRequest request);

// A request whose one limit bounds both the wait for the head and the
// whole call, reading at most `maxBytes`: a GET when `body` is null, else a
// POST of it.
FetchRequest simpleRequest(QNetworkRequest request, QByteArray body, std::chrono::milliseconds limit, qint64 maxBytes);

}  // namespace ql
