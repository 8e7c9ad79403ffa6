#include "helper_service/selfserver/self_server_process.h"

#include "helper_service/control/start_profile.h"
#include "helper_service/engine/engine_config_check.h"

namespace ql::helper {

SelfServerProcess::SelfServerProcess(std::string exeDir, std::string dataDir, SelfServerOptions options)
    : ServerProcessBase(std::move(exeDir), std::move(dataDir), "selfserver", std::move(options)) {}

SelfServerProcess::~SelfServerProcess() {
  BeginShutdown();
  SelfServerStop(true);
  WaitForThreads();
}

std::string SelfServerProcess::ConfigPath() const { return dataDir_ + "/self-server.json"; }
std::string SelfServerProcess::SelfServerWantedPath() const { return dataDir_ + "/self-server.wanted"; }

std::string SelfServerProcess::SelfServerStart(const std::string& config, int port) {
  std::lock_guard lock(lock_);
  // The server runs as root on what any member of the access group sent: a
  // configuration naming a file outside the data folder changes nothing.
  if (Status paths = CheckEngineConfigPaths(config, EngineConfigFolders{dataDir_, {}}); !paths.ok()) {
    Log("конфигурация отклонена: " + paths.error());
    return "start_failed";
  }
  SelfServerStop(true);
  if (!IsTcpPortFree(port)) {
    Log("порт " + std::to_string(port) + " занят другой программой");
    return "port_busy";
  }
  EnsureDataDir();
  if (!WriteServerFile(ConfigPath(), config)) return "start_failed";
  std::string error = LaunchServer(options_.xrayProgram, {"-c", ConfigPath()}, "xray.exe", "xray");
  if (!error.empty()) return error;
  running_ = true;
  port_ = port;
  WriteServerFile(SelfServerWantedPath(), std::to_string(port));
  AddFirewallRule(kSelfServerRuleName, Transport::kTcp, port);
  StartMonitorIfNone();
  Log("сервер поднят на порту " + std::to_string(port));
  return {};
}

void SelfServerProcess::SelfServerStop(bool keepWanted) {
  std::lock_guard lock(lock_);
  StopMonitorAndProcess();
  if (!keepWanted) ForgetWanted(SelfServerWantedPath(), kSelfServerRuleName, "сервер остановлен");
}

std::function<void()> SelfServerProcess::RestartTask() {
  std::string config;
  if (!ReadWholeFile(ConfigPath(), config)) return {};
  const int port = port_;
  const std::uint64_t stops = StopCount();
  return [this, config = std::move(config), port, stops] {
    StartUnlessStoppedSince(stops, [&] { SelfServerStart(config, port); });
  };
}

void SelfServerProcess::SelfServerRecover() { Recover(StopCount()); }

void SelfServerProcess::Recover(std::uint64_t stops) {
  std::string marker;
  if (!ReadWholeFile(SelfServerWantedPath(), marker)) return;
  const int port = LeadingInt(marker);
  if (port <= 0) return;
  std::string config;
  if (!ReadWholeFile(ConfigPath(), config)) return;
  Log("восстановление сервера после старта службы");
  RecoverStart(stops, IsTcpPortFree, port, options_.xrayProgram, ConfigPath(),
               "порт занят — добиваем осиротевший xray.exe от прошлого запуска",
               [&] { SelfServerStart(config, port); });
}

KeyPair SelfServerProcess::GenerateX25519Keys() { return RunKeyTool(options_.xrayProgram, {"x25519"}, exeDir_, false); }

}  // namespace ql::helper
