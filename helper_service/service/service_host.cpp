#include "helper_service/service/service_host.h"

#include "common/control_protocol.h"
#include "helper_service/control/start_profile.h"
#include "helper_service/monitor/boot_vpn_controller.h"
#include "helper_service/monitor/engine_monitor.h"
#include "helper_service/selfserver/server_commands.h"
#include "helper_service/service/helper_paths.h"
#include "helper_service/update/update_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace ql::helper {
namespace {
constexpr const char* kTag = "helper";
constexpr auto kListenRetry = std::chrono::milliseconds(500);
}  // namespace

ServiceHost::ServiceHost(ServerLoopOptions options) : options_(std::move(options)) {}

void ServiceHost::LogToHelper(std::string_view tag, std::string_view text) {
  std::lock_guard lock(logSinkMutex_);
  if (log_ != nullptr) log_->WriteLogLine(tag, text);
}

bool ServiceHost::WaitForRetry() {
  std::unique_lock lock(stopWaitMutex_);
  return !stopWait_.wait_for(lock, kListenRetry, [this] { return stop_.load(); });
}

void ServiceHost::RunControlPipeServer() {
  const std::string dataDir = options_.dataDir.empty() ? GetHelperDataDir() : options_.dataDir;
  const std::string programDir = options_.programDir.empty() ? GetModuleDir() : options_.programDir;
  const std::string socketPath = options_.socketPath.empty() ? ql::control::SocketPath() : options_.socketPath;
  const std::string group = options_.accessGroup.empty() ? AccessGroupName() : options_.accessGroup;
  PeerCheck peerCheck = options_.peerCheck;
  if (!peerCheck) peerCheck = [group](const PeerCredentials& p) { return IsPeerAllowed(p, group); };

  // Only one instance may run the service objects: a second one would kill the
  // first one's engines as orphans and replay the boot profile beside it.
  ControlSocket socket;
  for (std::string lastError;;) {
    const Status locked = socket.AcquireInstanceLock(socketPath);
    if (locked.ok()) break;
    const std::string& error = locked.error();
    if (error != lastError) std::fprintf(stderr, "quilvpn_helper: %s; waiting\n", error.c_str());
    lastError = error;
    if (!WaitForRetry()) return;
  }

  // Declared before the objects that log so it outlives them.
  HelperLog log(dataDir);
  {
    std::lock_guard lock(logSinkMutex_);
    log_ = &log;
  }

  EngineManagerOptions engineOptions = options_.engine;
  engineOptions.log = [&log](std::string_view tag, std::string_view text) { log.WriteLogLine(tag, text); };
  if (!engineOptions.monitor) engineOptions.monitor = EngineMonitorThread;
  auto engine = std::make_unique<EngineManager>(programDir, dataDir, engineOptions);
  log.WriteLogLine(kTag, "service: server loop started");

  // The pipe is created before the boot controller because its event push is
  // the engines' state callback, and the boot thread may start the engines at
  // once; it serves nobody until the accept loop runs.
  std::unique_ptr<BootVpnController> boot;
  std::unique_ptr<SelfServerProcess> selfServer;
  std::unique_ptr<WgServerProcess> wgServer;
  auto pipe = std::make_unique<ControlPipe>(
      log, ControlPipe::Services{
               .boot = nullptr,
               .engineStatus = [&engine] { return engine->EngineStatus(); },
               .xrayVersion = [&engine] { return engine->GetXrayVersion(); },
               .serverCommand =
                   [&selfServer, &wgServer](std::string_view word, std::string_view message) {
                     return HandleServerCommand(selfServer.get(), wgServer.get(), word, message);
                   },
               .peerCheck = peerCheck,
               .applyUpdate =
                   [dataDir, programDir](const std::string& installer, const std::string& sha) {
                     UpdaterSpawnOptions spawn;
                     spawn.dataDir = dataDir;
                     spawn.programDir = programDir;
                     spawn.systemdRun = DefaultSystemdRun();
                     return SpawnUpdater(installer, sha, spawn);
                   },
               .frameTimeLimit = options_.frameTimeLimit.count() > 0 ? options_.frameTimeLimit : FrameTimeLimit(),
           });
  ControlPipe* pipePtr = pipe.get();
  boot = std::make_unique<BootVpnController>(
      dataDir + "/boot/vpn-start",
      BootVpnCallbacks{
          .start =
              [&engine, pipePtr](const std::string& profile) {
                return StartEngineFromPayload(*engine, profile,
                                              [pipePtr](const std::string& word) { pipePtr->PushEngineEvent(word); });
              },
          .stop = [&engine] { engine->EngineStop(); },
          .status = [&engine] { return engine->EngineStatus(); },
          .log = [&log](const std::string& line) { log.WriteLogLine(kTag, line); },
      });
  pipe->SetBootControl(boot.get());

  // The self-hosted servers come back on their own threads, beside the
  // control socket, when their markers say they are wanted.
  const ServerLogSink toLog = [this](std::string_view tag, std::string_view text) { LogToHelper(tag, text); };
  selfServer = std::make_unique<SelfServerProcess>(programDir, dataDir, options_.servers);
  selfServer->SetLogSink(toLog);
  wgServer = std::make_unique<WgServerProcess>(programDir, dataDir, options_.servers);
  wgServer->SetLogSink(toLog);
  {
    std::lock_guard lock(registryMutex_);
    engine_ = engine.get();
    boot_ = boot.get();
    pipe_ = pipe.get();
    socket_ = &socket;
    selfServer_ = selfServer.get();
    wgServer_ = wgServer.get();
  }
  selfServer->StartRecovery();
  wgServer->StartRecovery();

  // A stop may have arrived before the objects existed.
  bool listening = false;
  std::string lastError;
  while (!stop_.load()) {
    const Status listened = socket.Listen(socketPath, group);
    if (listened.ok()) {
      listening = true;
      break;
    }
    const std::string& error = listened.error();
    if (error != lastError) {
      log.WriteLogLine(kTag, "control pipe: " + error + "; retrying");
      std::fprintf(stderr, "quilvpn_helper: %s; retrying\n", error.c_str());
      lastError = error;
    }
    if (!WaitForRetry()) break;
  }
  if (listening) {
    if (options_.onListening) options_.onListening();
    pipe->RunAcceptLoop(socket, stop_);
  }

  boot->PauseAndStopVpn();
  {
    std::lock_guard lock(registryMutex_);
    boot_ = nullptr;
    engine_ = nullptr;
    pipe_ = nullptr;
    socket_ = nullptr;
    selfServer_ = nullptr;
    wgServer_ = nullptr;
  }
  {
    std::lock_guard lock(logSinkMutex_);
    log_ = nullptr;
  }
  log.WriteLogLine(kTag, "service: server loop ended");
  socket.Close();
  // Each server stops once more with its marker kept (and waits for its
  // recovery or restart thread). The pipe goes last: the boot thread and the
  // engines' monitor push their state changes through it until they have ended.
  wgServer.reset();
  selfServer.reset();
  boot.reset();
  engine.reset();
  pipe.reset();
}

void ServiceHost::RequestStop() {
  {
    std::lock_guard lock(stopWaitMutex_);
    if (stop_.exchange(true)) return;
  }
  stopWait_.notify_all();
  std::lock_guard lock(registryMutex_);
  if (boot_ != nullptr) {
    boot_->PauseAndStopVpn();
  } else if (engine_ != nullptr) {
    engine_->EngineStop();
  }
  // The servers end but stay wanted: their markers and firewall rules stay,
  // so the next service start brings them back.
  if (selfServer_ != nullptr) selfServer_->SelfServerStop(true);
  if (wgServer_ != nullptr) wgServer_->WgServerStop(true);
  if (socket_ != nullptr) socket_->Stop();
  if (pipe_ != nullptr) pipe_->DisconnectClient();
}

}  // namespace ql::helper
