#include "app/core/myserver/self_server_wg_params.h"

#include "app/core/myserver/record_json.h"
#include "app/core/util/errors.h"

#include <set>

namespace ql {

SelfServerWgParams SelfServerWgParams::copyWith(const Changes& c) const {
  SelfServerWgParams p = *this;
  if (c.privateKey) p.privateKey = *c.privateKey;
  if (c.publicKey) p.publicKey = *c.publicKey;
  if (c.port) p.port = *c.port;
  if (c.mtu) p.mtu = *c.mtu;
  if (c.allowLan) p.allowLan = *c.allowLan;
  if (c.lanSubnet) p.lanSubnet = *c.lanSubnet;
  if (c.peers) p.peers = *c.peers;
  return p;
}

std::string SelfServerWgParams::prefix() const {
  const std::string address = subnet.substr(0, subnet.find('/'));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = address.find('.', start);
    parts.push_back(address.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return "10.66.0";
  return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string SelfServerWgParams::serverAddress() const { return prefix() + ".1"; }

std::string SelfServerWgParams::serverAddressCidr() const { return serverAddress() + "/24"; }

std::string SelfServerWgParams::nextPeerAddress() const {
  std::set<std::string> taken;
  for (const WgPeer& peer : peers) taken.insert(peer.address);
  const std::string base = prefix() + ".";
  for (int n = 2; n <= 254; ++n) {
    std::string candidate = base + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
  return "";
}

OrderedJson SelfServerWgParams::toJson() const {
  OrderedJson list = OrderedJson::array();
  for (const WgPeer& peer : peers) list.push_back(peer.toJson());
  return OrderedJson{{"privateKey", privateKey},
                     {"publicKey", publicKey},
                     {"subnet", subnet},
                     {"port", port},
                     {"mtu", mtu},
                     {"name", name},
                     {"allowLan", allowLan},
                     {"lanSubnet", lanSubnet},
                     {"peers", std::move(list)}};
}

SelfServerWgParams SelfServerWgParams::fromJson(const OrderedJson& json) {
  using namespace myserver;
  constexpr std::string_view kRecord = "SelfServerWgParams";
  requireObject(json, kRecord);
  SelfServerWgParams p;
  readText(json, "privateKey", p.privateKey, kRecord);
  readText(json, "publicKey", p.publicKey, kRecord);
  readText(json, "subnet", p.subnet, kRecord);
  readInt(json, "port", p.port, kRecord);
  readInt(json, "mtu", p.mtu, kRecord);
  readText(json, "name", p.name, kRecord);
  readBool(json, "allowLan", p.allowLan, kRecord);
  readText(json, "lanSubnet", p.lanSubnet, kRecord);
  if (auto it = json.find("peers"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) throw TypeError(std::string(kRecord) + ": \"peers\" must be a list, not " + it->type_name());
    for (const OrderedJson& entry : *it) {
      if (entry.is_object()) p.peers.push_back(WgPeer::fromJson(entry));
    }
  }
  return p;
}

std::string SelfServerWgParams::encode() const { return myserver::compact(toJson()); }

SelfServerWgParams SelfServerWgParams::decode(const std::string& text) {
  // Stored text from an older or damaged file: refuse nesting deep enough
  // to exhaust the stack while parsing.
  if (textNestsDeeperThan(text, kMaxJsonNesting)) return {};
  const OrderedJson json = OrderedJson::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  try {
    return fromJson(json);
  } catch (const TypeError&) {
    return {};
  }
}

}  // namespace ql
