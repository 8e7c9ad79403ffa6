// The firewall and NAT changes of the self-hosted servers, behind two small
// interfaces: nftables on this system, recording doubles in unit tests.
//
// Everything the helper adds lives in one nftables table of its own
// ("inet quilvpn"); each rule carries its name as the rule's comment, so it
// can be found and deleted by name and is never confused with anyone else's.
#pragma once

#include "common/ip_address.h"
#include "helper_service/engine/engine_process.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::helper {

enum class Transport { kTcp, kUdp };

class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;
  // Adds a rule named `name` that lets inbound `transport` traffic to `port`
  // in. The error text, empty on success.
  virtual std::string AddInboundRule(const std::string& name, Transport transport, int port) = 0;
  // Deletes every rule named `name`; none is fine. The error text.
  virtual std::string DeleteRule(const std::string& name) = 0;
};

class NatBackend {
 public:
  virtual ~NatBackend() = default;
  // A source translation of `prefix` to the machine's own address that this
  // program does not own, described for the log; empty when there is none.
  virtual std::string FindForeignNat(const Ipv4Prefix& prefix) = 0;
  // Makes the NAT named `name` translate traffic from `prefix` to other
  // networks and lets the machine forward IPv4. The error text.
  virtual std::string CreateNat(const std::string& name, const Ipv4Prefix& prefix) = 0;
  // Removes the NAT named `name` (none is fine) and undoes the forwarding
  // switch when this object turned it on. The error text.
  virtual std::string RemoveNat(const std::string& name) = 0;
};

// Runs the nft program: an argument vector, no shell, a bounded wait (a run
// past the limit is killed).
class NftTool {
 public:
  struct Result {
    bool started = false;
    int exitCode = -1;
    std::string output;  // standard output and error
    bool Ok() const { return started && exitCode == 0; }
  };

  // `nftPath` empty: the first of /usr/sbin/nft, /sbin/nft, /usr/bin/nft
  // that exists.
  explicit NftTool(std::string nftPath = {}, int limitMs = 20000);
  Result Run(const std::vector<std::string>& args);
  // True when the program exists here.
  bool Available() const;

 private:
  std::string path_;
  int limitMs_;
  ProcessLauncher launcher_;
};

// The table every rule of this program lives in.
inline constexpr const char* kNftFamily = "inet";
inline constexpr const char* kNftTable = "quilvpn";

class NftFirewallBackend : public FirewallBackend {
 public:
  explicit NftFirewallBackend(std::shared_ptr<NftTool> nft);
  std::string AddInboundRule(const std::string& name, Transport transport, int port) override;
  std::string DeleteRule(const std::string& name) override;

 private:
  std::shared_ptr<NftTool> nft_;
};

class NftNatBackend : public NatBackend {
 public:
  // `procSysRoot` is "/proc/sys" but for tests.
  explicit NftNatBackend(std::shared_ptr<NftTool> nft, std::string procSysRoot = "/proc/sys");
  std::string FindForeignNat(const Ipv4Prefix& prefix) override;
  std::string CreateNat(const std::string& name, const Ipv4Prefix& prefix) override;
  std::string RemoveNat(const std::string& name) override;

 private:
  std::string ForwardingPath() const;
  std::shared_ptr<NftTool> nft_;
  std::string procSysRoot_;
  std::mutex mutex_;
  bool forwardingTurnedOn_ = false;  // guarded by mutex_
};

// Deletes the rules named `name` from this program's table (shared by both
// backends). The error text.
std::string DeleteNftRulesNamed(NftTool& nft, const std::string& name);

}  // namespace ql::helper
