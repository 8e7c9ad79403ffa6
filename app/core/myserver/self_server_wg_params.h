#pragma once

#include "app/core/myserver/wg_peer.h"
#include "app/core/util/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// The parameters of this computer's own WireGuard server (a sing-box
// WireGuard endpoint) and its client devices. A value type: changes make a
// new value with copyWith.
struct SelfServerWgParams {
  // The server's key pair as the engine writes it; the private key lives in
  // secure storage (SelfServerRepository).
  std::string privateKey;
  std::string publicKey;
  // The client network; only its first three octets are used (prefix()).
  std::string subnet = "10.66.0.0/24";
  // UDP listening port.
  std::int64_t port = 51820;
  // MTU of the server interface and of the client files.
  std::int64_t mtu = 1420;
  // Used in client files; empty means kDefaultSelfServerName.
  std::string name;
  // Sent with the start request; the engine configuration does not use it.
  bool allowLan = true;
  // This computer's home LAN ("a.b.c.0/24"), refreshed at each start.
  std::string lanSubnet;
  // Client devices in the order they were added.
  std::vector<WgPeer> peers;

  bool isComplete() const { return !privateKey.empty() && !publicKey.empty(); }

  // `subnet` and `name` are never changed by the application.
  struct Changes {
    std::optional<std::string> privateKey = std::nullopt;
    std::optional<std::string> publicKey = std::nullopt;
    std::optional<std::int64_t> port = std::nullopt;
    std::optional<std::int64_t> mtu = std::nullopt;
    std::optional<bool> allowLan = std::nullopt;
    std::optional<std::string> lanSubnet = std::nullopt;
    std::optional<std::vector<WgPeer>> peers = std::nullopt;
  };
  SelfServerWgParams copyWith(const Changes& changes) const;

  // The first three octets of `subnet` ("10.66.0"): the text before the
  // first "/" split at "."; unless that gives exactly four parts, "10.66.0".
  std::string prefix() const;
  // prefix() + ".1".
  std::string serverAddress() const;
  // serverAddress() + "/24", whatever prefix length `subnet` names: the
  // address plan is always one /24.
  std::string serverAddressCidr() const;
  // The first of prefix().2 .. prefix().254 that no peer holds, or the empty
  // text when all are taken. .1 is the server's; .0 and .255 are never used.
  std::string nextPeerAddress() const;

  // The nine fields in declaration order under their own names; `peers` a
  // list of peer objects.
  OrderedJson toJson() const;
  // Every key optional; `port` and `mtu` take any number and truncate it;
  // entries of `peers` that are not objects are skipped. Throws TypeError
  // for a value of the wrong JSON type anywhere.
  static SelfServerWgParams fromJson(const OrderedJson& json);
  // The compact JSON text of toJson().
  std::string encode() const;
  // The defaults when `text` is not JSON, not an object or unreadable.
  static SelfServerWgParams decode(const std::string& text);

  bool operator==(const SelfServerWgParams&) const = default;
};

}  // namespace ql
