/*
 * Turns the machine's network interfaces into the addresses under which the file server can be
 * offered. Each interface is first classed by its name prefix; its private IPv4 addresses then go
 * to the tunnel list, marked "t:", or to one of several LAN groups. The groups are joined at the
 * end, so the LAN list runs from home networks through other private ranges and virtual adapters
 * to loopback, whatever order the interfaces come in.
 */
#include "app/core/slot/server_addresses.h"

#include "platform/network_interfaces.h"

#include <QString>
#include <QStringList>

#include <array>

namespace ql {

namespace {

constexpr std::array<std::string_view, 11> kTunnelPrefixes{"tun",   "tap",   "utun", "ppp", "ipsec", "wg",
                                                           "rmnet", "ccmni", "pdp",  "sit", "ip6tnl"};
// Of the tunnel kinds, these carry peers worth offering.
constexpr std::array<std::string_view, 4> kUsefulTunnels{"tun", "utun", "wg", "ipsec"};
constexpr std::array<std::string_view, 7> kVirtualPrefixes{"vboxnet", "vmnet", "docker",   "br-",
                                                           "virbr",   "veth",  "vethernet"};

// Returns the table's own entry, not a piece of `name`. The caller compares it for equality with
// `kUsefulTunnels`, so an entry there must be spelled exactly as in `kTunnelPrefixes` to have an
// effect.
template <std::size_t N>
std::string_view prefixOf(const std::string& name, const std::array<std::string_view, N>& prefixes) {
  for (std::string_view p : prefixes) {
    if (name.starts_with(p)) return p;
  }
  return {};
}

// The prefix tables are in lower case, so a name like "vEthernet" matches only after this.
std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

}  // namespace

bool isPrivateV4(std::string_view address) {
  const QStringList parts = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())).split('.');
  if (parts.size() != 4) return false;
  bool ok = false;
  int first = parts[0].toInt(&ok);
  if (!ok) first = -1;
  int second = parts[1].toInt(&ok);
  if (!ok) second = -1;
  return first == 10 || (first == 192 && second == 168) || (first == 172 && second >= 16 && second <= 31);
}

ServerAddresses enumerateAddresses(const NetworkInterfaceList& interfaces, int port, bool loopbackAsLan) {
  ServerAddresses out;
  std::vector<std::string> home;
  std::vector<std::string> other;
  std::vector<std::string> virtualOnes;
  std::vector<std::string> loopback;
  const std::string suffix = ":" + std::to_string(port);
  try {
    for (const NetworkInterfaceInfo& iface : interfaces.Interfaces()) {
      if (iface.loopback && !loopbackAsLan) continue;
      const std::string name = lowered(iface.name);
      const std::string_view tunnel = prefixOf(name, kTunnelPrefixes);
      if (!tunnel.empty()) {
        bool useful = false;
        for (std::string_view u : kUsefulTunnels) useful = useful || tunnel == u;
        // Skips the whole interface: "rmnet0" is a tunnel kind but not a useful one, so none of
        // its addresses is listed.
        if (!useful) continue;
      }
      const bool isVirtual = !prefixOf(name, kVirtualPrefixes).empty();
      for (const InterfaceIpv4& a : iface.ipv4) {
        // Must come before the private check, which rejects 127.x and would leave the loopback
        // group empty.
        if (a.address.starts_with("127.")) {
          if (loopbackAsLan) loopback.push_back("http://" + a.address + suffix);
          continue;
        }
        // Public and link-local (169.254.x.x) addresses stop here and are not offered.
        if (!isPrivateV4(a.address)) continue;
        if (!tunnel.empty()) {
          out.tunnel.push_back("t:" + a.address + suffix);
        } else if (isVirtual || a.address.starts_with("192.168.56.")) {
          // This case is tested before the general "192.168." one, which would otherwise put
          // 192.168.56.x among the home addresses.
          virtualOnes.push_back("http://" + a.address + suffix);
        } else if (a.address.starts_with("192.168.")) {
          home.push_back("http://" + a.address + suffix);
        } else {
          other.push_back("http://" + a.address + suffix);
        }
      }
    }
  } catch (...) {
    // What was gathered so far stands.
  }
  out.lan = std::move(home);
  out.lan.insert(out.lan.end(), other.begin(), other.end());
  out.lan.insert(out.lan.end(), virtualOnes.begin(), virtualOnes.end());
  out.lan.insert(out.lan.end(), loopback.begin(), loopback.end());
  return out;
}

}  // namespace ql
