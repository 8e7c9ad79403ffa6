#include "app/core/myserver/self_server_params.h"

#include "app/core/myserver/record_json.h"

namespace ql {

std::string_view defaultDecoyHost() { return QL_SELF_SERVER_DECOY_HOST; }

SelfServerParams SelfServerParams::copyWith(const Changes& c) const {
  SelfServerParams p = *this;
  if (c.uuid) p.uuid = *c.uuid;
  if (c.privateKey) p.privateKey = *c.privateKey;
  if (c.publicKey) p.publicKey = *c.publicKey;
  if (c.shortId) p.shortId = *c.shortId;
  if (c.port) p.port = *c.port;
  if (c.decoy) p.decoy = *c.decoy;
  if (c.name) p.name = *c.name;
  if (c.allowLan) p.allowLan = *c.allowLan;
  if (c.lanSubnet) p.lanSubnet = *c.lanSubnet;
  return p;
}

OrderedJson SelfServerParams::toJson() const {
  return OrderedJson{
      {"uuid", uuid},          {"privateKey", privateKey}, {"publicKey", publicKey}, {"shortId", shortId},
      {"port", port},          {"decoy", decoy},           {"name", name},           {"allowLan", allowLan},
      {"lanSubnet", lanSubnet}};
}

SelfServerParams SelfServerParams::fromJson(const OrderedJson& json) {
  using namespace myserver;
  constexpr std::string_view kRecord = "SelfServerParams";
  requireObject(json, kRecord);
  SelfServerParams p;
  readText(json, "uuid", p.uuid, kRecord);
  readText(json, "privateKey", p.privateKey, kRecord);
  readText(json, "publicKey", p.publicKey, kRecord);
  readText(json, "shortId", p.shortId, kRecord);
  readInt(json, "port", p.port, kRecord);
  readText(json, "decoy", p.decoy, kRecord);
  readText(json, "name", p.name, kRecord);
  readBool(json, "allowLan", p.allowLan, kRecord);
  readText(json, "lanSubnet", p.lanSubnet, kRecord);
  return p;
}

}  // namespace ql
