#include "app/core/models/server.h"

#include "app/core/util/errors.h"

#include <cmath>
#include <functional>
#include <limits>

namespace ql {

namespace {

// Field flags for the one table per variant that drives JSON, hashing and
// the diagnostic text, so the three never disagree on names or order.
enum FieldFlags : unsigned {
  kOptional = 0,
  kRequired = 1,  // no default: a missing or null key fails the read
  kSecret = 2,    // never shown by toString
};

// Calls f(name, member, flags) for every field in declaration order.
template <class S, class F>
void forEachField(S& s, F&& f) {
  using T = std::remove_const_t<S>;
  f("id", s.id, kRequired);
  f("name", s.name, kRequired);
  f("address", s.address, kRequired);
  f("port", s.port, kRequired);
  if constexpr (std::is_same_v<T, WireGuardServer>) {
    f("privateKey", s.privateKey, kRequired | kSecret);
    f("peerPublicKey", s.peerPublicKey, kRequired);
    f("preSharedKey", s.preSharedKey, kSecret);
    f("localAddresses", s.localAddresses, kOptional);
    f("allowedIps", s.allowedIps, kOptional);
    f("dns", s.dns, kOptional);
    f("mtu", s.mtu, kOptional);
    f("persistentKeepalive", s.persistentKeepalive, kOptional);
  } else if constexpr (std::is_same_v<T, VlessServer>) {
    f("uuid", s.uuid, kRequired | kSecret);
    f("flow", s.flow, kOptional);
    f("encryption", s.encryption, kOptional);
    f("network", s.network, kOptional);
    f("security", s.security, kOptional);
    f("sni", s.sni, kOptional);
    f("publicKey", s.publicKey, kOptional);
    f("shortId", s.shortId, kOptional);
    f("fingerprint", s.fingerprint, kOptional);
    f("path", s.path, kOptional);
    f("host", s.host, kOptional);
    f("serviceName", s.serviceName, kOptional);
  } else if constexpr (std::is_same_v<T, ShadowsocksServer>) {
    f("method", s.method, kRequired);
    f("password", s.password, kRequired | kSecret);
  } else if constexpr (std::is_same_v<T, TrojanServer>) {
    f("password", s.password, kRequired | kSecret);
    f("network", s.network, kOptional);
    f("security", s.security, kOptional);
    f("sni", s.sni, kOptional);
    f("fingerprint", s.fingerprint, kOptional);
    f("path", s.path, kOptional);
    f("host", s.host, kOptional);
    f("serviceName", s.serviceName, kOptional);
  } else if constexpr (std::is_same_v<T, VmessServer>) {
    f("uuid", s.uuid, kRequired | kSecret);
    f("alterId", s.alterId, kOptional);
    f("cipher", s.cipher, kOptional);
    f("network", s.network, kOptional);
    f("tls", s.tls, kOptional);
    f("sni", s.sni, kOptional);
    f("path", s.path, kOptional);
    f("host", s.host, kOptional);
    f("serviceName", s.serviceName, kOptional);
  } else if constexpr (std::is_same_v<T, Hysteria2Server>) {
    f("password", s.password, kRequired | kSecret);
    f("sni", s.sni, kOptional);
    f("insecure", s.insecure, kOptional);
    f("obfs", s.obfs, kOptional);
    f("obfsPassword", s.obfsPassword, kSecret);
    f("upMbps", s.upMbps, kOptional);
    f("downMbps", s.downMbps, kOptional);
  } else {
    static_assert(std::is_same_v<T, TuicServer>);
    f("uuid", s.uuid, kRequired | kSecret);
    f("password", s.password, kRequired | kSecret);
    f("sni", s.sni, kOptional);
    f("congestionControl", s.congestionControl, kOptional);
    f("insecure", s.insecure, kOptional);
    f("alpn", s.alpn, kOptional);
  }
}

constexpr const char* kVariantNames[] = {"wireGuard", "vless", "shadowsocks", "trojan", "vmess", "hysteria2", "tuic"};
static_assert(std::size(kVariantNames) == std::variant_size_v<Server::Variant>);

// ---- JSON writing -------------------------------------------------------

OrderedJson toJsonValue(const std::string& v) { return v; }
OrderedJson toJsonValue(std::int64_t v) { return v; }
OrderedJson toJsonValue(bool v) { return v; }
OrderedJson toJsonValue(const std::vector<std::string>& v) {
  OrderedJson a = OrderedJson::array();
  for (const auto& e : v) a.push_back(e);
  return a;
}
template <class T>
OrderedJson toJsonValue(const std::optional<T>& v) {
  return v ? toJsonValue(*v) : OrderedJson(nullptr);
}

// ---- JSON reading -------------------------------------------------------

[[noreturn]] void typeError(std::string_view variant, const char* key, const char* expected, const OrderedJson& got) {
  throw TypeError("Server." + std::string(variant) + ": \"" + key + "\" must be " + expected + ", not " +
                  got.type_name());
}

void readValue(std::string_view variant, const char* key, const OrderedJson& j, std::string& out) {
  if (!j.is_string()) typeError(variant, key, "a string", j);
  out = j.get<std::string>();
}

void readValue(std::string_view variant, const char* key, const OrderedJson& j, std::int64_t& out) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<std::int64_t>();
    return;
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      typeError(variant, key, "an integer in the 64-bit range", j);
    out = static_cast<std::int64_t>(u);
    return;
  }
  if (j.is_number_float()) {
    // Fractions are truncated toward zero; values beyond 64 bits cannot be
    // represented and are refused rather than wrapped.
    double t = std::trunc(j.get<double>());
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
      typeError(variant, key, "an integer in the 64-bit range", j);
    out = static_cast<std::int64_t>(t);
    return;
  }
  typeError(variant, key, "a number", j);
}

void readValue(std::string_view variant, const char* key, const OrderedJson& j, bool& out) {
  if (!j.is_boolean()) typeError(variant, key, "true or false", j);
  out = j.get<bool>();
}

void readValue(std::string_view variant, const char* key, const OrderedJson& j, std::vector<std::string>& out) {
  if (!j.is_array()) typeError(variant, key, "an array of strings", j);
  std::vector<std::string> v;
  v.reserve(j.size());
  for (const auto& e : j) {
    if (!e.is_string()) typeError(variant, key, "an array of strings", e);
    v.push_back(e.get<std::string>());
  }
  out = std::move(v);
}

template <class T>
void readValue(std::string_view variant, const char* key, const OrderedJson& j, std::optional<T>& out) {
  T v{};
  readValue(variant, key, j, v);
  out = std::move(v);
}

template <class T>
Server readVariant(const OrderedJson& json, std::string_view variant) {
  T s;  // starts with every default
  forEachField(s, [&](const char* key, auto& member, unsigned flags) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
      if (flags & kRequired)
        throw TypeError("Server." + std::string(variant) + ": required key \"" + key + "\" is missing or null");
      return;  // the default (null for nullable fields)
    }
    readValue(variant, key, *it, member);
  });
  return Server(Server::Variant(std::move(s)));
}

// ---- diagnostic text ----------------------------------------------------

std::string toText(const std::string& v) { return v; }
std::string toText(std::int64_t v) { return std::to_string(v); }
std::string toText(bool v) { return v ? "true" : "false"; }
std::string toText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += v[i];
  }
  return out + "]";
}
template <class T>
std::string toText(const std::optional<T>& v) {
  return v ? toText(*v) : "null";
}

// ---- hashing --------------------------------------------------------------

void mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
void hashValue(std::size_t& seed, const std::string& v) { mix(seed, std::hash<std::string>{}(v)); }
void hashValue(std::size_t& seed, std::int64_t v) { mix(seed, std::hash<std::int64_t>{}(v)); }
void hashValue(std::size_t& seed, bool v) { mix(seed, v ? 1u : 2u); }
void hashValue(std::size_t& seed, const std::vector<std::string>& v) {
  mix(seed, v.size());
  for (const auto& e : v) hashValue(seed, e);
}
template <class T>
void hashValue(std::size_t& seed, const std::optional<T>& v) {
  mix(seed, v ? 1u : 0u);
  if (v) hashValue(seed, *v);
}

}  // namespace

const std::string& Server::id() const {
  return std::visit([](const auto& v) -> const std::string& { return v.id; }, value_);
}

const std::string& Server::name() const {
  return std::visit([](const auto& v) -> const std::string& { return v.name; }, value_);
}

const std::string& Server::address() const {
  return std::visit([](const auto& v) -> const std::string& { return v.address; }, value_);
}

std::int64_t Server::port() const {
  return std::visit([](const auto& v) { return v.port; }, value_);
}

std::string_view Server::runtimeType() const { return kVariantNames[value_.index()]; }

Server Server::fromJson(const OrderedJson& json) {
  if (!json.is_object()) throw TypeError(std::string("Server: expected a JSON object, not ") + json.type_name());
  auto it = json.find("runtimeType");
  std::string discriminator = "null";
  bool isText = it != json.end() && it->is_string();
  if (isText) {
    discriminator = it->get<std::string>();
  } else if (it != json.end() && !it->is_null()) {
    // The text form of a number, a boolean or a small array or object; a
    // value nested too deep to write out safely is named by its type.
    discriminator = nestsDeeperThan(*it, 64) ? it->type_name() : it->dump();
  }
  if (isText) {
    if (discriminator == kVariantNames[0]) return readVariant<WireGuardServer>(json, discriminator);
    if (discriminator == kVariantNames[1]) return readVariant<VlessServer>(json, discriminator);
    if (discriminator == kVariantNames[2]) return readVariant<ShadowsocksServer>(json, discriminator);
    if (discriminator == kVariantNames[3]) return readVariant<TrojanServer>(json, discriminator);
    if (discriminator == kVariantNames[4]) return readVariant<VmessServer>(json, discriminator);
    if (discriminator == kVariantNames[5]) return readVariant<Hysteria2Server>(json, discriminator);
    if (discriminator == kVariantNames[6]) return readVariant<TuicServer>(json, discriminator);
  }
  throw FormatError("runtimeType", "Server", "Invalid union type \"" + discriminator + "\"!");
}

OrderedJson Server::toJson() const {
  OrderedJson out = OrderedJson::object();
  std::visit(
      [&](const auto& v) {
        forEachField(v, [&](const char* key, const auto& member, unsigned) { out[key] = toJsonValue(member); });
      },
      value_);
  out["runtimeType"] = std::string(runtimeType());
  return out;
}

Server Server::copyWith(std::optional<std::string> newId, std::optional<std::string> newName) const {
  return std::visit(
      [&](const auto& v) {
        auto copy = v;
        if (newId) copy.id = std::move(*newId);
        if (newName) copy.name = std::move(*newName);
        return Server(Variant(std::move(copy)));
      },
      value_);
}

std::size_t Server::hash() const {
  std::size_t seed = value_.index();
  std::visit(
      [&](const auto& v) {
        forEachField(v, [&](const char*, const auto& member, unsigned) { hashValue(seed, member); });
      },
      value_);
  return seed;
}

std::string Server::toString() const {
  std::string out = "Server." + std::string(runtimeType()) + "(";
  bool first = true;
  std::visit(
      [&](const auto& v) {
        forEachField(v, [&](const char* key, const auto& member, unsigned flags) {
          if (flags & kSecret) return;
          if (!first) out += ", ";
          first = false;
          out += key;
          out += ": ";
          out += toText(member);
        });
      },
      value_);
  return out + ")";
}

}  // namespace ql
