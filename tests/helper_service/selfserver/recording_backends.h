#pragma once
// Recording doubles of the firewall and NAT backends: they keep the rules and
// NATs as a real backend would (by name) and every call in order.

#include "helper_service/selfserver/firewall_backend.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ql::helper::test {

// Every call made, in order, from any thread.
class CallRecord {
 public:
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 protected:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RecordingFirewall : public FirewallBackend, public CallRecord {
 public:
  std::string AddInboundRule(const std::string& name, Transport transport, int port) override {
    std::lock_guard lock(mutex_);
    const std::string rule = std::string(transport == Transport::kTcp ? "tcp " : "udp ") + std::to_string(port);
    calls_.push_back("add " + name + " " + rule);
    if (!failAdds_) rules_[name] = rule;
    return failAdds_ ? "refused" : "";
  }
  std::string DeleteRule(const std::string& name) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("delete " + name);
    rules_.erase(name);
    return {};
  }
  // The rule of that name ("tcp 443"), empty when there is none.
  std::string Rule(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = rules_.find(name);
    return it == rules_.end() ? std::string() : it->second;
  }
  void FailAdds(bool fail) {
    std::lock_guard lock(mutex_);
    failAdds_ = fail;
  }

 private:
  std::map<std::string, std::string> rules_;
  bool failAdds_ = false;
};

class RecordingNat : public NatBackend, public CallRecord {
 public:
  std::string FindForeignNat(const Ipv4Prefix& prefix) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("find " + prefix.networkText());
    return foreignPrefix_ == prefix.networkText() ? foreignName_ : std::string();
  }
  std::string CreateNat(const std::string& name, const Ipv4Prefix& prefix) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("create " + name + " " + prefix.networkText());
    nats_[name] = prefix.networkText();
    return {};
  }
  std::string RemoveNat(const std::string& name) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("remove " + name);
    nats_.erase(name);
    return {};
  }
  // Another owner's NAT of `prefix` ("a.b.c.d/n" as a network) named `name`.
  void SetForeign(const std::string& prefix, const std::string& name) {
    std::lock_guard lock(mutex_);
    foreignPrefix_ = prefix;
    foreignName_ = name;
  }
  std::string Nat(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = nats_.find(name);
    return it == nats_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> nats_;
  std::string foreignPrefix_, foreignName_;
};

}  // namespace ql::helper::test
