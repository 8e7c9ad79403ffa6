// The self-hosted WireGuard server: a sing-box process running the server
// configuration the application sends whole, on a UDP port that is
// bind-tested first, with an inbound firewall rule, a NAT that lets the
// WireGuard client network out through the machine's own address, a marker
// that brings the server back after a restart of the service, and a watch
// thread that restarts it when it dies.
//
// Files in the data folder: "self-server-wg.json" (owner-only: it holds the
// server's private key) and "self-server-wg.wanted": four lines joined by
// CR LF (port, LAN, WGNET, "1"/"0" for LAN access), deleted only by an
// explicit stop. The NAT exists only while the server runs.
#pragma once

#include "helper_service/selfserver/server_process_base.h"

#include <string>

namespace ql::helper {

inline constexpr const char* kWgServerRuleName = "Quillon Link WireGuard";
inline constexpr const char* kWgNatName = "QuillonLinkWg";

class WgServerProcess : public ServerProcessBase {
 public:
  WgServerProcess(std::string exeDir, std::string dataDir, SelfServerOptions options = {});
  ~WgServerProcess() override;

  // Empty on success, else "port_busy", "nat_conflict" or "start_failed".
  std::string WgServerStart(const std::string& config, int port, const std::string& lan, const std::string& wgNet,
                            bool allowLan);
  // As the VLESS server's stop; the NAT is removed by every stop.
  void WgServerStop(bool keepWanted);
  void WgServerRecover();
  // Runs "sing-box generate wg-keypair"; takes no lock.
  KeyPair GenerateWgKeyPair();

  std::string ConfigPath() const;
  std::string WgServerWantedPath() const;

 protected:
  void Recover(std::uint64_t stopsSeen) override;
  std::function<void()> RestartTask() override;

 private:
  bool HasForeignNat(const Ipv4Prefix& prefix);
  void CreateNat(const std::string& wgNet);
  void RemoveNat();
  std::shared_ptr<NatBackend> nat_;
  // Guarded by lock_.
  std::string lan_;
  std::string wgNet_;
  bool allowLan_ = true;
  bool natCreated_ = false;
};

}  // namespace ql::helper
