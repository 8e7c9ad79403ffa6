#include "helper_service/selfserver/wg_server_process.h"

#include "helper_service/control/start_profile.h"
#include "helper_service/engine/engine_config_check.h"

namespace ql::helper {

WgServerProcess::WgServerProcess(std::string exeDir, std::string dataDir, SelfServerOptions options)
    : ServerProcessBase(std::move(exeDir), std::move(dataDir), "wgserver", std::move(options)) {
  nat_ = options_.nat ? options_.nat : std::make_shared<NftNatBackend>(std::make_shared<NftTool>());
}

WgServerProcess::~WgServerProcess() {
  BeginShutdown();
  WgServerStop(true);
  WaitForThreads();
}

std::string WgServerProcess::ConfigPath() const { return dataDir_ + "/self-server-wg.json"; }
std::string WgServerProcess::WgServerWantedPath() const { return dataDir_ + "/self-server-wg.wanted"; }

std::string WgServerProcess::WgServerStart(const std::string& config, int port, const std::string& lan,
                                           const std::string& wgNet, bool allowLan) {
  std::lock_guard lock(lock_);
  // The server runs as root on what any member of the access group sent: a
  // configuration naming a file outside the data folder changes nothing.
  if (Status paths = CheckEngineConfigPaths(config, EngineConfigFolders{dataDir_, {}}); !paths.ok()) {
    Log("конфигурация отклонена: " + paths.error());
    return "start_failed";
  }
  WgServerStop(true);
  if (!IsUdpPortFree(port)) {
    Log("UDP-порт " + std::to_string(port) + " занят другой программой");
    return "port_busy";
  }
  // Another owner's translation of the same network only matters when this
  // start is going to make one.
  const std::optional<Ipv4Prefix> prefix = parseIpv4Prefix(wgNet);
  if (prefix && HasForeignNat(*prefix)) return "nat_conflict";
  EnsureDataDir();
  if (!WriteServerFile(ConfigPath(), config)) return "start_failed";
  if (!wgNet.empty()) CreateNat(wgNet);
  std::string error = LaunchServer(options_.singBoxProgram, {"run", "-c", ConfigPath()}, "sing-box.exe", "sing-box");
  if (!error.empty()) {
    RemoveNat();
    return error;
  }
  running_ = true;
  port_ = port;
  lan_ = lan;
  wgNet_ = wgNet;
  allowLan_ = allowLan;
  WriteServerFile(WgServerWantedPath(),
                  std::to_string(port) + "\r\n" + lan + "\r\n" + wgNet + "\r\n" + (allowLan ? "1" : "0"));
  AddFirewallRule(kWgServerRuleName, Transport::kUdp, port);
  StartMonitorIfNone();
  Log("WireGuard-сервер поднят на UDP " + std::to_string(port) + ", сеть " + wgNet);
  return {};
}

void WgServerProcess::WgServerStop(bool keepWanted) {
  std::lock_guard lock(lock_);
  StopMonitorAndProcess();
  if (natCreated_) RemoveNat();
  if (!keepWanted) ForgetWanted(WgServerWantedPath(), kWgServerRuleName, "WireGuard-сервер остановлен");
}

std::function<void()> WgServerProcess::RestartTask() {
  std::string config;
  if (!ReadWholeFile(ConfigPath(), config)) return {};
  const std::uint64_t stops = StopCount();
  return [this, config = std::move(config), port = port_, lan = lan_, wgNet = wgNet_, allowLan = allowLan_, stops] {
    StartUnlessStoppedSince(stops, [&] { WgServerStart(config, port, lan, wgNet, allowLan); });
  };
}

void WgServerProcess::WgServerRecover() { Recover(StopCount()); }

void WgServerProcess::Recover(std::uint64_t stops) {
  std::string marker;
  if (!ReadWholeFile(WgServerWantedPath(), marker)) return;
  std::vector<std::string> lines;
  for (std::size_t start = 0; lines.size() < 4 && start <= marker.size();) {
    std::size_t end = marker.find('\n', start);
    if (end == std::string::npos) end = marker.size();
    std::string line = marker.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  lines.resize(4);
  const int port = LeadingInt(lines[0]);
  if (port <= 0) return;
  std::string config;
  if (!ReadWholeFile(ConfigPath(), config)) return;
  Log("восстановление WireGuard-сервера после старта службы");
  RecoverStart(stops, IsUdpPortFree, port, options_.singBoxProgram, ConfigPath(),
               "порт занят — добиваем осиротевший sing-box.exe от прошлого запуска",
               [&] { WgServerStart(config, port, lines[1], lines[2], lines[3] == "1"); });
}

KeyPair WgServerProcess::GenerateWgKeyPair() {
  return RunKeyTool(options_.singBoxProgram, {"generate", "wg-keypair"}, {}, true);
}

bool WgServerProcess::HasForeignNat(const Ipv4Prefix& prefix) {
  const std::string foreign = nat_->FindForeignNat(prefix);
  if (foreign.empty()) return false;
  Log("на машине уже есть чужой NAT: " + foreign);
  return true;
}

void WgServerProcess::CreateNat(const std::string& wgNet) {
  RemoveNat();
  const std::optional<Ipv4Prefix> prefix = parseIpv4Prefix(wgNet);
  if (!prefix) return;
  // Set whatever the outcome, so every stop removes whatever part exists.
  natCreated_ = true;
  const std::string error = nat_->CreateNat(kWgNatName, *prefix);
  if (!error.empty()) {
    Log("NAT: " + error);
    return;
  }
  Log("WinNAT создан для подсети " + wgNet);
}

void WgServerProcess::RemoveNat() {
  const std::string error = nat_->RemoveNat(kWgNatName);
  if (!error.empty()) Log("NAT: " + error);
  natCreated_ = false;
}

}  // namespace ql::helper
