#pragma once

// One HTTP exchange as the file server's handlers see it, independent of the
// transport: a TCP connection today, the relay tunnel and the peer data
// channels later. The request body is pulled piece by piece and the response
// body pushed piece by piece; both directions wait for the peer (back-pressure),
// so no handler ever holds a whole file in memory.

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

// The peer went away or broke the message syntax mid-exchange.
struct HttpAborted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header of that name.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method;  // as sent (methods are case-sensitive)
  std::string target;  // path and query as sent, still percent-encoded
  HttpHeaders headers;

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
  std::string headerOr(std::string_view name) const { return header(name).value_or(std::string()); }
};

struct HttpResponseHead {
  int status = 200;
  HttpHeaders headers;
  // Of the GET answer; HEAD sends no body. Left empty for a HEAD whose
  // length would cost too much to learn (a ZIP not yet built), and for a
  // body whose length is known only at its end (a remuxed video): the
  // transport then marks the end itself (HTTP/1.1 chunked encoding) once the
  // handler returns.
  std::optional<std::uint64_t> contentLength = 0;

  HttpResponseHead& set(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  virtual const HttpRequest& request() const = 0;
  // The next piece of the request body; empty once it has all been read.
  // Throws HttpAborted when the peer goes away first.
  virtual QCoro::Task<QByteArray> readBody() = 0;
  // Sends the status line and headers. The body, when the method is not
  // HEAD, must then be exactly contentLength bytes (any length without one).
  virtual QCoro::Task<void> sendHead(HttpResponseHead head) = 0;
  // Queues a piece of the body and returns once the transport can take more.
  // Throws HttpAborted when the peer goes away.
  virtual QCoro::Task<void> sendBody(QByteArray chunk) = 0;
  virtual bool headSent() const = 0;

  // Reads and drops the rest of the request body.
  QCoro::Task<void> drainBody();
};

}  // namespace ql
