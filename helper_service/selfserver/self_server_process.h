// The self-hosted VLESS server: an xray process running the server
// configuration the application sends whole (never read here), on a TCP port
// that is bind-tested first, with an inbound firewall rule, a marker that
// brings the server back after a restart of the service, and a watch thread
// that restarts it when it dies.
//
// Files in the data folder: "self-server.json" (the configuration as
// received, owner-only: it holds the server's private key) and
// "self-server.wanted" (the port in decimal, no line end), which only an
// explicit stop deletes.
#pragma once

#include "helper_service/selfserver/server_process_base.h"

#include <string>

namespace ql::helper {

inline constexpr const char* kSelfServerRuleName = "Quillon Link Server";

class SelfServerProcess : public ServerProcessBase {
 public:
  SelfServerProcess(std::string exeDir, std::string dataDir, SelfServerOptions options = {});
  // Stops the server with its marker kept and waits for its threads.
  ~SelfServerProcess() override;

  // Empty on success, else "port_busy" or "start_failed".
  std::string SelfServerStart(const std::string& config, int port);
  // `keepWanted` false is the explicit stop ("srvstop"): the marker and the
  // firewall rule go too. Every other stop keeps both.
  void SelfServerStop(bool keepWanted);
  void SelfServerRecover();
  // Runs "xray x25519"; takes no lock.
  KeyPair GenerateX25519Keys();

  std::string ConfigPath() const;
  std::string SelfServerWantedPath() const;

 protected:
  void Recover(std::uint64_t stopsSeen) override;
  std::function<void()> RestartTask() override;
};

}  // namespace ql::helper
