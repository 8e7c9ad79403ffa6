/*
 * Each factory hands one id to the matching factory of the model, using it as the name and, with
 * .example appended, as the address. Servers with different ids therefore differ in address as
 * well.
 */
#pragma once

// Small server values for builder tests: only what a test cares about is
// given, the rest keeps the model's defaults.

#include "app/core/models/server.h"

#include <string>

namespace ql::test {

// The port can be set only here; the other factories fix it. For example, vless("a", 8443) gives
// a.example with port 8443 and uuid u-a.
inline Server vless(const std::string& id, std::int64_t port = 443) {
  return Server::vless({.id = id, .name = id, .address = id + ".example", .port = port, .uuid = "u-" + id});
}
inline Server trojan(const std::string& id) {
  return Server::trojan({.id = id, .name = id, .address = id + ".example", .port = 443, .password = "p"});
}
inline Server shadowsocks(const std::string& id) {
  return Server::shadowsocks(
      {.id = id, .name = id, .address = id + ".example", .port = 8388, .method = "aes-256-gcm", .password = "p"});
}
inline Server vmess(const std::string& id) {
  return Server::vmess({.id = id, .name = id, .address = id + ".example", .port = 443, .uuid = "u-" + id});
}
inline Server hysteria2(const std::string& id) {
  return Server::hysteria2({.id = id, .name = id, .address = id + ".example", .port = 443, .password = "p"});
}
inline Server tuic(const std::string& id) {
  return Server::tuic({.id = id, .name = id, .address = id + ".example", .port = 443, .uuid = "u", .password = "p"});
}
inline Server wireGuard(const std::string& id) {
  // Both keys have the 44-character Base64 length of a 32-byte WireGuard key and are the same for
  // every id.
  return Server::wireGuard({.id = id,
                            .name = id,
                            .address = id + ".example",
                            .port = 51820,
                            .privateKey = "cHSpcnG7ZN7cWXqxNq6mALAof3YkNP7dlFubSNAhOZV=",
                            .peerPublicKey = "cHVibGljLWtleS1mb3ItdGVzdHMtb25seS0wMDAwMDA="});
}

}  // namespace ql::test
