#include "app/core/myserver/wg_peer.h"

#include "app/core/myserver/record_json.h"
#include "app/core/util/secure_random.h"
#include "app/core/util/text_decoding.h"

namespace ql {

OrderedJson WgPeer::toJson() const {
  return OrderedJson{{"name", name},       {"publicKey", publicKey},       {"privateKey", privateKey},
                     {"address", address}, {"presharedKey", presharedKey}, {"fullTunnel", fullTunnel}};
}

WgPeer WgPeer::fromJson(const OrderedJson& json) {
  using namespace myserver;
  constexpr std::string_view kRecord = "WgPeer";
  requireObject(json, kRecord);
  WgPeer p;
  readText(json, "name", p.name, kRecord);
  readText(json, "publicKey", p.publicKey, kRecord);
  readText(json, "privateKey", p.privateKey, kRecord);
  readText(json, "address", p.address, kRecord);
  readText(json, "presharedKey", p.presharedKey, kRecord);
  readBool(json, "fullTunnel", p.fullTunnel, kRecord);
  return p;
}

std::string generateWgPresharedKey() { return base64Encode(secureRandomBytes(32)); }

}  // namespace ql
