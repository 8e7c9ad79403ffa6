#pragma once

// The binary frame of the relay tunnel and the peer data channels: a type
// byte, a 32-bit big-endian request id, then the payload up to the end of the
// message. One message carries exactly one frame.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ql {

enum class TunnelFrameType : std::uint8_t {
  RequestHead = 1,
  RequestBody = 2,
  RequestEnd = 3,
  ResponseHead = 4,
  ResponseBody = 5,
  ResponseEnd = 6,
  Error = 7,
  Wake = 9,
  PeerSignal = 10,
};

struct TunnelFrame {
  std::uint8_t type = 0;
  std::uint32_t requestId = 0;
  QByteArrayView payload;  // a view of the message, not a copy
};

constexpr int kTunnelFrameHeaderSize = 5;

QByteArray packFrame(std::uint8_t type, std::uint32_t requestId, QByteArrayView payload = {});
inline QByteArray packFrame(TunnelFrameType type, std::uint32_t requestId, QByteArrayView payload = {}) {
  return packFrame(static_cast<std::uint8_t>(type), requestId, payload);
}
// None for a message shorter than the 5-byte header. Any type byte is
// returned; receivers ignore the types they do not take.
std::optional<TunnelFrame> unpackFrame(QByteArrayView message);

// Ordered header list: names as sent, several values of one name joined.
using TunnelHeaders = std::vector<std::pair<std::string, std::string>>;

struct TunnelRequestHead {
  std::string method = "GET";
  std::string path = "/";  // path and query as the local server is to see them
  TunnelHeaders headers;
  std::string prefix;  // relay link only: the public path prefix
};

struct TunnelResponseHead {
  int status = 200;
  TunnelHeaders headers;
};

QByteArray encodeRequestHead(const TunnelRequestHead& head);
QByteArray encodeResponseHead(const TunnelResponseHead& head);

// None when the payload is not a UTF-8 JSON object, or when it would put
// something other than an HTTP request line and headers onto the local
// connection: a method that is not a token, a path that does not start with
// "/", or a header name or value holding CR, LF or NUL (request smuggling).
std::optional<TunnelRequestHead> decodeRequestHead(QByteArrayView payload);
std::optional<TunnelResponseHead> decodeResponseHead(QByteArrayView payload);

}  // namespace ql
