#include "helper_service/engine/tun_adapter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <vector>

namespace ql::helper {
namespace {

unsigned ReadIndex(const std::filesystem::path& dir) {
  std::ifstream in(dir / "ifindex");
  unsigned index = 0;
  if (in >> index) return index;
  return 0;
}

}  // namespace

unsigned SysfsTunAdapterProbe::FindTunInterfaceIndex() {
  namespace fs = std::filesystem;
  const fs::path net = fs::path(sysRoot_) / "class" / "net";
  for (const char* alias : {"quilvpn-tun", "tun0"}) {
    unsigned index = ReadIndex(net / alias);
    if (index == 0 && sysRoot_ == "/sys") index = if_nametoindex(alias);
    if (index != 0) return index;
  }
  // In name order, so the answer does not depend on the directory's order.
  std::vector<fs::path> adapters;
  std::error_code ec;
  for (fs::directory_iterator it(net, ec), end; !ec && it != end; it.increment(ec)) adapters.push_back(it->path());
  std::sort(adapters.begin(), adapters.end());
  for (const auto& adapter : adapters) {
    std::ifstream in(adapter / "ifalias");
    std::string alias;
    std::getline(in, alias);
    if (alias.find("sing-tun") != std::string::npos) {
      if (unsigned index = ReadIndex(adapter)) return index;
    }
  }
  return 0;
}

}  // namespace ql::helper
