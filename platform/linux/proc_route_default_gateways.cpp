#include "platform/linux/proc_route_default_gateways.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <net/route.h>
#include <sstream>
#include <utility>

namespace ql {
namespace {

// A field of the table: eight hexadecimal digits, the kernel's view of a
// value in network byte order.
bool ReadHex(const std::string& field, std::uint32_t& value) {
  if (field.empty() || field.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<std::uint32_t>(digit);
  }
  value = v;
  return true;
}

}  // namespace

std::vector<std::uint32_t> ProcRouteDefaultGatewayList::Gateways() const {
  std::ifstream file(path_);
  std::vector<std::pair<unsigned long, std::uint32_t>> routes;  // metric, gateway
  std::string line;
  std::getline(file, line);  // the heading
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    std::uint32_t dst = 0, gw = 0, flagBits = 0, maskBits = 0, metricValue = 0;
    if (!ReadHex(destination, dst) || !ReadHex(gateway, gw) || !ReadHex(flags, flagBits) || !ReadHex(mask, maskBits))
      continue;
    if (metric.empty() || metric.size() > 9 ||
        !std::all_of(metric.begin(), metric.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    metricValue = static_cast<std::uint32_t>(std::stoul(metric));
    // A default route that is up and goes through a router; one straight
    // onto a link (a tunnel's) names no gateway.
    if (dst != 0 || maskBits != 0 || (flagBits & RTF_UP) == 0 || (flagBits & RTF_GATEWAY) == 0 || gw == 0) continue;
    routes.emplace_back(metricValue, ntohl(gw));
  }
  std::stable_sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint32_t> out;
  for (const auto& route : routes) {
    if (std::find(out.begin(), out.end(), route.second) == out.end()) out.push_back(route.second);
  }
  return out;
}

std::unique_ptr<DefaultGatewayList> MakeSystemDefaultGatewayList() {
  return std::make_unique<ProcRouteDefaultGatewayList>();
}

}  // namespace ql
