#pragma once

#include "app/core/util/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

// The name links, client files and screens use for an own server without a
// name of its own.
inline constexpr std::string_view kDefaultSelfServerName = "Мой сервер";

// The host the REALITY handshake presents unless the user chose another: a
// public HTTPS site on port 443, fixed when the application is built. The
// VLESS server accepts only decoys on its allowed list, which holds this one.
std::string_view defaultDecoyHost();

// The parameters of this computer's own VLESS server (xray with REALITY).
// A value type: changes make a new value with copyWith.
struct SelfServerParams {
  // VLESS user id clients present; a UUID v4 made with the first keys.
  std::string uuid;
  // REALITY key pair as the engine writes it; links carry the public key.
  // The private key lives in secure storage (SelfServerRepository).
  std::string privateKey;
  std::string publicKey;
  // REALITY short id: 16 lower-case hex digits, or empty.
  std::string shortId;
  // TCP port, on all interfaces.
  std::int64_t port = 443;
  // The host the handshake presents; also the links' SNI.
  std::string decoy{defaultDecoyHost()};
  // Empty means kDefaultSelfServerName.
  std::string name;
  // Whether clients may reach private addresses behind the server.
  bool allowLan = true;
  // This computer's home LAN ("a.b.c.0/24"), refreshed at each start.
  std::string lanSubnet;

  // Keys and user id are all set; the short id is not required.
  bool isComplete() const { return !uuid.empty() && !privateKey.empty() && !publicKey.empty(); }

  struct Changes {
    std::optional<std::string> uuid = std::nullopt;
    std::optional<std::string> privateKey = std::nullopt;
    std::optional<std::string> publicKey = std::nullopt;
    std::optional<std::string> shortId = std::nullopt;
    std::optional<std::int64_t> port = std::nullopt;
    std::optional<std::string> decoy = std::nullopt;
    std::optional<std::string> name = std::nullopt;
    std::optional<bool> allowLan = std::nullopt;
    std::optional<std::string> lanSubnet = std::nullopt;
  };
  // Omitted fields keep their value.
  SelfServerParams copyWith(const Changes& changes) const;

  // The nine fields in declaration order under their own names; `port` a
  // number, `allowLan` a boolean.
  OrderedJson toJson() const;
  // Every key is optional (missing or null keeps the default); `port`
  // takes any number and truncates it. Throws TypeError for a value of the
  // wrong JSON type or a value that is not an object.
  static SelfServerParams fromJson(const OrderedJson& json);

  bool operator==(const SelfServerParams&) const = default;
};

}  // namespace ql
