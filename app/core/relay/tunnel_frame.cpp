#include "app/core/relay/tunnel_frame.h"

#include "app/core/util/json.h"
#include "app/core/util/text_decoding.h"

#include <string_view>

namespace ql {

namespace {

constexpr std::size_t kMaxHeadNesting = 8;

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool isFieldValue(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::optional<OrderedJson> parseObject(QByteArrayView payload) {
  const std::string_view text(payload.data(), static_cast<std::size_t>(payload.size()));
  if (!isValidUtf8(text) || textNestsDeeperThan(text, kMaxHeadNesting)) return std::nullopt;
  OrderedJson value = OrderedJson::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Header values must be strings; names must be tokens and values single
// lines, since both end up on an HTTP connection.
std::optional<TunnelHeaders> readHeaders(const OrderedJson& object) {
  TunnelHeaders headers;
  const auto it = object.find("headers");
  if (it == object.end() || it->is_null()) return headers;
  if (!it->is_object()) return std::nullopt;
  for (const auto& [name, value] : it->items()) {
    if (!value.is_string() || !isToken(name)) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (!isFieldValue(text)) return std::nullopt;
    headers.emplace_back(name, text);
  }
  return headers;
}

OrderedJson headersJson(const TunnelHeaders& headers) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [name, value] : headers) out[name] = value;
  return out;
}

QByteArray toBytes(const OrderedJson& value) {
  const std::string text = value.dump();
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QByteArray packFrame(std::uint8_t type, std::uint32_t requestId, QByteArrayView payload) {
  QByteArray out(kTunnelFrameHeaderSize + payload.size(), Qt::Uninitialized);
  out[0] = static_cast<char>(type);
  out[1] = static_cast<char>((requestId >> 24) & 0xff);
  out[2] = static_cast<char>((requestId >> 16) & 0xff);
  out[3] = static_cast<char>((requestId >> 8) & 0xff);
  out[4] = static_cast<char>(requestId & 0xff);
  if (!payload.isEmpty()) std::copy(payload.begin(), payload.end(), out.begin() + kTunnelFrameHeaderSize);
  return out;
}

std::optional<TunnelFrame> unpackFrame(QByteArrayView message) {
  if (message.size() < kTunnelFrameHeaderSize) return std::nullopt;
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(message[i])); };
  TunnelFrame frame;
  frame.type = static_cast<std::uint8_t>(byte(0));
  frame.requestId = (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
  frame.payload = message.sliced(kTunnelFrameHeaderSize);
  return frame;
}

QByteArray encodeRequestHead(const TunnelRequestHead& head) {
  OrderedJson out = OrderedJson::object();
  out["method"] = head.method;
  out["path"] = head.path;
  out["headers"] = headersJson(head.headers);
  if (!head.prefix.empty()) out["prefix"] = head.prefix;
  return toBytes(out);
}

QByteArray encodeResponseHead(const TunnelResponseHead& head) {
  OrderedJson out = OrderedJson::object();
  out["status"] = head.status;
  out["headers"] = headersJson(head.headers);
  return toBytes(out);
}

std::optional<TunnelRequestHead> decodeRequestHead(QByteArrayView payload) {
  const auto object = parseObject(payload);
  if (!object) return std::nullopt;
  TunnelRequestHead head;
  const auto text = [&](const char* key, std::string& into) {
    const auto it = object->find(key);
    if (it == object->end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  if (!text("method", head.method) || !text("path", head.path) || !text("prefix", head.prefix)) return std::nullopt;
  if (!isToken(head.method) || !head.path.starts_with('/') || !isFieldValue(head.path) ||
      head.path.find(' ') != std::string::npos || !isFieldValue(head.prefix)) {
    return std::nullopt;
  }
  auto headers = readHeaders(*object);
  if (!headers) return std::nullopt;
  head.headers = std::move(*headers);
  return head;
}

std::optional<TunnelResponseHead> decodeResponseHead(QByteArrayView payload) {
  const auto object = parseObject(payload);
  if (!object) return std::nullopt;
  TunnelResponseHead head;
  const auto it = object->find("status");
  if (it != object->end() && !it->is_null()) {
    if (!it->is_number_integer()) return std::nullopt;
    const auto status = it->get<std::int64_t>();
    if (status < 100 || status > 999) return std::nullopt;
    head.status = static_cast<int>(status);
  }
  auto headers = readHeaders(*object);
  if (!headers) return std::nullopt;
  head.headers = std::move(*headers);
  return head;
}

}  // namespace ql
