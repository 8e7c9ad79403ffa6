#pragma once

// Sample own-server parameters. The keys were made for these tests only
// (`wg genkey`, `wg pubkey`, `wg genpsk`) and protect nothing; addresses are
// documentation ranges.

#include "app/core/myserver/self_server_params.h"
#include "app/core/myserver/self_server_wg_params.h"

#include <fstream>
#include <sstream>
#include <string>

namespace ql::test {

inline SelfServerParams sampleVless() {
  SelfServerParams p;
  p.uuid = "8c5f3f7e-2b1d-4f6a-9c3e-5d7a1b2c3d4e";
  p.privateKey = "GNck4OD6O6ycmfNnEztUqPbvVA2qdEem8qcuFSvVCXo";
  p.publicKey = "L1WEYVZmY4nYuvLTbC7gOFoB4zNrYhzU6gs2EzXVKCQ";
  p.shortId = "0123456789abcdef";
  p.port = 8443;
  p.decoy = "www.example.com";
  p.name = "Дача";
  p.allowLan = true;
  p.lanSubnet = "192.168.1.0/24";
  return p;
}

inline WgPeer samplePeer(std::string name, std::string address, std::string privateKey, std::string publicKey,
                         std::string presharedKey = "", bool fullTunnel = false) {
  return WgPeer{std::move(name),    std::move(publicKey),    std::move(privateKey),
                std::move(address), std::move(presharedKey), fullTunnel};
}

inline SelfServerWgParams sampleWg() {
  SelfServerWgParams p;
  p.privateKey = "+L1SC4UArz6Ov4jnJIRb3CjCRUdStwBd+hAC1wFebkw=";
  p.publicKey = "lXTR1PZqaDpFoRA8kAdRZcCAq/ex+Rp7S56jmxHqwVk=";
  p.port = 51821;
  p.mtu = 1380;
  p.name = "Дача";
  p.lanSubnet = "192.168.1.0/24";
  p.peers = {
      samplePeer("Телефон", "10.66.0.2", "4Nck4OD6O6ycmfNnEztUqPbvVA2qdEem8qcuFSvVCXo=",
                 "L1WEYVZmY4nYuvLTbC7gOFoB4zNrYhzU6gs2EzXVKCQ=", "hDgd97jByvYeWKjABcl9RzUXrWn9l19he0mB+WnA08A="),
      samplePeer("Laptop", "10.66.0.3", "gOb3ivwg9zlb987vnuH6ANAPcgYhfFgMCnWQl0oxZ2w=",
                 "MrKEtPaJIA8y16oayHnuR0JDUjKx1XGu9ZLOHNCbMmQ=", "", true),
  };
  return p;
}

// A record as an older version stored it: compact, keys included.
inline std::string compactText(const OrderedJson& json) { return json.dump(); }

inline std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ql::test
