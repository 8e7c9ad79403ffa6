#pragma once
// The routers this machine's default routes lead to. Port mapping trusts
// only these as the home router: any device on the LAN can answer a
// discovery, but only the default gateway forwards the machine's traffic
// and knows its external address. Users are given a list, so tests hand in
// a fixed one and never read the real routing table.

#include <cstdint>
#include <memory>
#include <vector>

namespace ql {

class DefaultGatewayList {
 public:
  virtual ~DefaultGatewayList() = default;
  // The IPv4 gateways of the default routes (host byte order), best route
  // first, without repeats; empty when there is none or the table cannot be
  // read.
  virtual std::vector<std::uint32_t> Gateways() const = 0;
};

// The list given at construction (tests, and callers that already know it).
class FixedDefaultGatewayList final : public DefaultGatewayList {
 public:
  explicit FixedDefaultGatewayList(std::vector<std::uint32_t> gateways = {}) : gateways_(std::move(gateways)) {}
  std::vector<std::uint32_t> Gateways() const override { return gateways_; }

 private:
  std::vector<std::uint32_t> gateways_;
};

// The gateways of this system, read anew on every call.
std::unique_ptr<DefaultGatewayList> MakeSystemDefaultGatewayList();

}  // namespace ql
