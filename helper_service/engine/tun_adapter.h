// Finding the TUN adapter that sing-box creates, so a new sing-box is not
// started while the previous one's adapter still exists.
#pragma once

#include <string>

namespace ql::helper {

class TunAdapterProbe {
 public:
  virtual ~TunAdapterProbe() = default;
  // Interface index of the TUN adapter, 0 when there is none.
  virtual unsigned FindTunInterfaceIndex() = 0;
};

// Looks in <sysRoot>/class/net: the names "quilvpn-tun" then "tun0", then
// any adapter whose alias (ifalias) contains "sing-tun".
class SysfsTunAdapterProbe : public TunAdapterProbe {
 public:
  explicit SysfsTunAdapterProbe(std::string sysRoot = "/sys") : sysRoot_(std::move(sysRoot)) {}
  unsigned FindTunInterfaceIndex() override;

 private:
  std::string sysRoot_;
};

}  // namespace ql::helper
