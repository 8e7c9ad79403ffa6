#pragma once

#include "app/core/util/json.h"

#include <string>

namespace ql {

// One client device of the own WireGuard server. Its public key identifies
// it in every operation.
struct WgPeer {
  std::string name;
  std::string publicKey;
  // Kept so that the device's file can be shown again; in secure storage.
  std::string privateKey;
  // The peer's address in the client network, without a prefix length.
  std::string address;
  // 32 random bytes in standard Base64, or empty; in secure storage.
  std::string presharedKey;
  // The client file sends all IPv4 traffic through the server.
  bool fullTunnel = false;

  // The six fields in this order under their own names.
  OrderedJson toJson() const;
  // Every key optional; throws TypeError for a value of the wrong JSON type.
  static WgPeer fromJson(const OrderedJson& json);

  bool operator==(const WgPeer&) const = default;
};

// A new preshared key: 32 bytes from the cryptographically secure source in
// standard Base64 (44 characters, the last one "=").
std::string generateWgPresharedKey();

}  // namespace ql
