#include "app/core/myserver/self_server_config.h"

#include "app/core/myserver/record_json.h"
#include "app/core/util/secure_random.h"

#include <QByteArray>

namespace ql {
namespace {

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, every
// other byte is %XX.
std::string uriComponent(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size())).toPercentEncoding("!~*'()").toStdString();
}

// A form query component: letters, digits and - . _ ~ stay, a space is "+",
// every other byte is %XX ("/" is %2F, "+" is %2B).
std::string formComponent(std::string_view text) {
  QByteArray encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toPercentEncoding(" ");
  encoded.replace(' ', '+');
  return encoded.toStdString();
}

}  // namespace

std::string bracketIpv6Host(std::string_view host) {
  if (host.find(':') != std::string_view::npos && !host.starts_with('[')) return "[" + std::string(host) + "]";
  return std::string(host);
}

std::string buildSelfServerXrayConfig(const SelfServerParams& p) {
  OrderedJson reality{{"show", false},
                      {"dest", p.decoy + ":443"},
                      {"xver", 0},
                      {"serverNames", OrderedJson::array({p.decoy})},
                      {"privateKey", p.privateKey},
                      {"shortIds", OrderedJson::array({p.shortId})}};
  OrderedJson inbound{
      {"tag", "vless-in"},
      {"listen", "0.0.0.0"},
      {"port", p.port},
      {"protocol", "vless"},
      {"settings",
       {{"clients", OrderedJson::array({{{"id", p.uuid}, {"flow", "xtls-rprx-vision"}}})}, {"decryption", "none"}}},
      {"streamSettings",
       {{"network", "tcp"},
        {"security", "reality"},
        {"realitySettings", std::move(reality)},
        {"sockopt", {{"tcpMaxSeg", 1240}}}}}};
  OrderedJson rules = OrderedJson::array();
  if (!p.allowLan) {
    // Clients cannot reach private or LAN addresses through the server.
    rules.push_back({{"type", "field"}, {"ip", OrderedJson::array({"geoip:private"})}, {"outboundTag", "block"}});
  }
  OrderedJson config{{"log", {{"loglevel", "warning"}}},
                     {"inbounds", OrderedJson::array({std::move(inbound)})},
                     {"outbounds", OrderedJson::array({{{"tag", "direct"}, {"protocol", "freedom"}},
                                                       {{"tag", "block"}, {"protocol", "blackhole"}}})},
                     {"routing", {{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}}}};
  return myserver::pretty(config);
}

std::string buildSelfServerVlessLink(const SelfServerParams& p, std::string_view host,
                                     const std::optional<std::string>& name) {
  std::string query = "type=tcp&security=reality&encryption=none&flow=xtls-rprx-vision";
  query += "&pbk=" + formComponent(p.publicKey);
  query += "&fp=chrome";
  query += "&sni=" + formComponent(p.decoy);
  if (!p.shortId.empty()) query += "&sid=" + formComponent(p.shortId);
  if (!p.lanSubnet.empty()) query += "&lan=" + formComponent(p.lanSubnet);
  std::string shownName = name && !name->empty() ? *name : p.name;
  if (shownName.empty()) shownName = kDefaultSelfServerName;
  return "vless://" + p.uuid + "@" + bracketIpv6Host(host) + ":" + std::to_string(p.port) + "?" + query + "#" +
         uriComponent(shownName);
}

std::string generateShortId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : secureRandomBytes(8)) {
    id.push_back(kHex[byte >> 4]);
    id.push_back(kHex[byte & 0x0f]);
  }
  return id;
}

}  // namespace ql
