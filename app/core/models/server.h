#pragma once

// The VPN server profile: a closed union of seven protocol variants that share
// an identifier, a display name, an address and a port.
//
// Each variant is a plain aggregate with the protocol's fields and defaults,
// so a value is written with designated initializers:
//
//   Server s = Server::vless({.id = id, .name = "Frankfurt", .address = "de.example",
//                             .port = 443, .uuid = user, .security = "reality"});
//
// `Server` holds one of them and only ever hands out const access: a server
// never changes after construction; changes build a new value (copyWith, or a
// factory call with a modified copy of the variant struct).

#include "app/core/util/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ql {

struct WireGuardServer {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string privateKey;
  std::string peerPublicKey;
  std::optional<std::string> preSharedKey;
  std::vector<std::string> localAddresses{"10.0.0.2/32"};
  std::vector<std::string> allowedIps{"0.0.0.0/0", "::/0"};
  std::vector<std::string> dns;
  std::optional<std::int64_t> mtu;
  std::optional<std::int64_t> persistentKeepalive;

  bool operator==(const WireGuardServer&) const = default;
};

struct VlessServer {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string uuid;
  std::string flow;
  std::string encryption = "none";
  std::string network = "tcp";
  std::string security = "none";
  std::optional<std::string> sni;
  std::optional<std::string> publicKey;    // REALITY public key
  std::optional<std::string> shortId;      // REALITY short id
  std::optional<std::string> fingerprint;  // TLS client fingerprint
  std::string path;
  std::string host;
  std::string serviceName;

  bool operator==(const VlessServer&) const = default;
};

struct ShadowsocksServer {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string method;
  std::string password;

  bool operator==(const ShadowsocksServer&) const = default;
};

struct TrojanServer {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string password;
  std::string network = "tcp";
  std::string security = "tls";
  std::optional<std::string> sni;
  std::optional<std::string> fingerprint;
  std::string path;
  std::string host;
  std::string serviceName;

  bool operator==(const TrojanServer&) const = default;
};

struct VmessServer {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string uuid;
  std::int64_t alterId = 0;
  std::string cipher = "auto";
  std::string network = "tcp";
  std::string tls;  // the link's TLS word ("tls") or empty; not a flag
  std::optional<std::string> sni;
  std::string path;
  std::string host;
  std::string serviceName;

  bool operator==(const VmessServer&) const = default;
};

struct Hysteria2Server {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string password;
  std::optional<std::string> sni;
  bool insecure = false;
  std::string obfs;  // obfuscation type, empty for none
  std::string obfsPassword;
  std::optional<std::int64_t> upMbps;
  std::optional<std::int64_t> downMbps;

  bool operator==(const Hysteria2Server&) const = default;
};

struct TuicServer {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 0;
  std::string uuid;
  std::string password;
  std::optional<std::string> sni;
  std::string congestionControl = "bbr";
  bool insecure = false;
  std::string alpn = "h3";  // one text; a comma-separated list stays as written

  bool operator==(const TuicServer&) const = default;
};

class Server {
 public:
  // Declaration order of the variants; the JSON reader tests the
  // discriminator in this order.
  using Variant = std::variant<WireGuardServer, VlessServer, ShadowsocksServer, TrojanServer, VmessServer,
                               Hysteria2Server, TuicServer>;

  static Server wireGuard(WireGuardServer value) { return Server(std::move(value)); }
  static Server vless(VlessServer value) { return Server(std::move(value)); }
  static Server shadowsocks(ShadowsocksServer value) { return Server(std::move(value)); }
  static Server trojan(TrojanServer value) { return Server(std::move(value)); }
  static Server vmess(VmessServer value) { return Server(std::move(value)); }
  static Server hysteria2(Hysteria2Server value) { return Server(std::move(value)); }
  static Server tuic(TuicServer value) { return Server(std::move(value)); }

  explicit Server(Variant value) : value_(std::move(value)) {}

  // Common fields.
  const std::string& id() const;
  const std::string& name() const;
  const std::string& address() const;
  std::int64_t port() const;

  // The discriminator: "wireGuard", "vless", "shadowsocks", "trojan", "vmess",
  // "hysteria2" or "tuic".
  std::string_view runtimeType() const;

  const Variant& variant() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // The variant struct, or nullptr when the server is of another variant.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }

  // Reads the JSON object form. Throws FormatError (key "runtimeType", type
  // "Server", message `Invalid union type "X"!`) when the discriminator names
  // no variant, TypeError when a field is missing or of the wrong type.
  static Server fromJson(const OrderedJson& json);
  // The JSON object form: every field in declaration order, nulls written,
  // "runtimeType" last.
  OrderedJson toJson() const;

  // A copy with the id and/or name replaced; every other field stays.
  Server copyWith(std::optional<std::string> id = std::nullopt, std::optional<std::string> name = std::nullopt) const;

  // The union's visitor: calls the callback of the value's variant and
  // returns its result (all callbacks must return compatible types).
  template <class WireGuardF, class VlessF, class ShadowsocksF, class TrojanF, class VmessF, class Hysteria2F,
            class TuicF>
  auto map(WireGuardF&& wireGuard, VlessF&& vless, ShadowsocksF&& shadowsocks, TrojanF&& trojan, VmessF&& vmess,
           Hysteria2F&& hysteria2, TuicF&& tuic) const {
    using R = std::common_type_t<
        std::invoke_result_t<WireGuardF, const WireGuardServer&>, std::invoke_result_t<VlessF, const VlessServer&>,
        std::invoke_result_t<ShadowsocksF, const ShadowsocksServer&>,
        std::invoke_result_t<TrojanF, const TrojanServer&>, std::invoke_result_t<VmessF, const VmessServer&>,
        std::invoke_result_t<Hysteria2F, const Hysteria2Server&>, std::invoke_result_t<TuicF, const TuicServer&>>;
    return std::visit(
        [&](const auto& v) -> R {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, WireGuardServer>)
            return wireGuard(v);
          else if constexpr (std::is_same_v<T, VlessServer>)
            return vless(v);
          else if constexpr (std::is_same_v<T, ShadowsocksServer>)
            return shadowsocks(v);
          else if constexpr (std::is_same_v<T, TrojanServer>)
            return trojan(v);
          else if constexpr (std::is_same_v<T, VmessServer>)
            return vmess(v);
          else if constexpr (std::is_same_v<T, Hysteria2Server>)
            return hysteria2(v);
          else
            return tuic(v);
        },
        value_);
  }

  // Same variant and every field equal.
  bool operator==(const Server& other) const { return value_ == other.value_; }

  // Consistent with ==; never stored (may change between builds).
  std::size_t hash() const;

  // Diagnostic text, e.g. "Server.vless(id: …, name: …, …)". Keys,
  // passwords and the uuid credential are left out.
  std::string toString() const;

  // The engine outbound tag: "srv-" followed by the id.
  std::string outboundTag() const { return "srv-" + id(); }

 private:
  Variant value_;
};

}  // namespace ql

template <>
struct std::hash<ql::Server> {
  std::size_t operator()(const ql::Server& s) const noexcept { return s.hash(); }
};
