#include "helper_service/selfserver/server_process_base.h"

#include "common/unique_fd.h"
#include "helper_service/engine/engine_manager.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::helper {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(10);

bool BindTest(int type, int port, bool reuseAddress) {
  if (port < 0 || port > 65535) return false;
  const UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return true;  // no test possible: the start finds out itself
  if (reuseAddress) {
    const int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// The system error number at the end of a launch error ("... err=2").
std::string ErrorNumber(const std::string& launchError) {
  const auto pos = launchError.rfind("err=");
  return pos == std::string::npos ? std::string("0") : launchError.substr(pos + 4);
}

}  // namespace

KeyPair ParseKeyLines(std::string_view output, bool exactPublicLabel) {
  KeyPair keys;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    const auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    std::string label;
    for (char c : line.substr(0, colon)) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
      label.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    if (label == "privatekey") {
      keys.privateKey = value;
    } else if (exactPublicLabel ? label == "publickey"
                                : label.size() >= 9 && label.find("publickey") != std::string::npos) {
      keys.publicKey = value;
    }
  }
  keys.ok = !keys.privateKey.empty() && !keys.publicKey.empty();
  return keys;
}

bool IsTcpPortFree(int port) { return BindTest(SOCK_STREAM, port, true); }
bool IsUdpPortFree(int port) { return BindTest(SOCK_DGRAM, port, false); }

// ---------------------------------------------------------------- base

ServerProcessBase::ServerProcessBase(std::string exeDir, std::string dataDir, std::string tag,
                                     SelfServerOptions options)
    : exeDir_(std::move(exeDir)), dataDir_(std::move(dataDir)), tag_(std::move(tag)), options_(std::move(options)) {
  firewall_ = options_.firewall ? options_.firewall : std::make_shared<NftFirewallBackend>(std::make_shared<NftTool>());
}

ServerProcessBase::~ServerProcessBase() = default;

void ServerProcessBase::SetLogSink(ServerLogSink sink) {
  std::lock_guard lock(sinkMutex_);
  logSink_ = std::move(sink);
}

void ServerProcessBase::Log(const std::string& text) {
  std::lock_guard lock(sinkMutex_);
  if (logSink_) logSink_(tag_, text);
}

std::string ServerProcessBase::ServerStatus() {
  std::lock_guard lock(lock_);
  return running_ && process_.IsActive() && !process_.HasEnded() ? "running" : "stopped";
}

void ServerProcessBase::StartRecovery() {
  RunDetached([this, stops = StopCount()] { Recover(stops); });
}

std::string ServerProcessBase::LaunchServer(const std::string& program, std::vector<std::string> args,
                                            const std::string& shownName, const std::string& engineName) {
  ProcessLauncher::Spec spec;
  spec.program = exeDir_ + "/" + program;
  spec.args = std::move(args);
  spec.workDir = exeDir_;
  std::string error;
  // The server's own output is not kept (nothing reads it but the pipe
  // drain, so a talkative server never blocks on a full pipe).
  if (!process_.Launch(launcher_, spec, tag_, nullptr, error)) {
    Log("CreateProcess " + shownName + " не удался, err=" + ErrorNumber(error));
    return "start_failed";
  }
  const auto deadline = Clock::now() + options_.aliveCheck;
  bool ended = process_.HasEnded();
  while (!ended && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
    ended = process_.HasEnded();
  }
  if (ended) {
    const int code = process_.ExitCode();
    process_.Release();
    Log(engineName + " умер сразу после старта, код=" + std::to_string(code));
    return "start_failed";
  }
  return {};
}

void ServerProcessBase::StopMonitorAndProcess() {
  std::lock_guard lock(lock_);
  {
    std::lock_guard wake(wakeMutex_);
    stopMonitor_.store(true);
  }
  wake_.notify_all();
  if (monitorThread_.joinable()) monitorThread_.join();
  stopMonitor_.store(false);
  if (running_ && process_.IsActive()) process_.Terminate(options_.terminateWaitMs);
  process_.Release();
  running_ = false;
  ++stopCount_;
}

void ServerProcessBase::StartMonitorIfNone() {
  std::lock_guard lock(lock_);
  if (!monitorThread_.joinable()) monitorThread_ = std::thread([this] { MonitorLoop(); });
}

void ServerProcessBase::MonitorLoop() {
  for (;;) {
    {
      std::unique_lock wake(wakeMutex_);
      if (wake_.wait_for(wake, options_.watchPeriod, [this] { return stopMonitor_.load(); })) return;
    }
    // A stop holds the lock while it waits for this thread: never block on it.
    std::unique_lock<std::recursive_mutex> lock(lock_, std::defer_lock);
    while (!lock.try_lock()) {
      if (stopMonitor_.load()) return;
      std::this_thread::sleep_for(kPoll);
    }
    if (stopMonitor_.load()) return;
    // A failed wait counts as a dead process (HasEnded says so).
    if (!running_ || !process_.IsActive() || !process_.HasEnded()) continue;
    std::function<void()> restart = RestartTask();
    lock.unlock();
    if (!restart) return;
    Log("процесс умер — перезапуск");
    RunDetached(std::move(restart));
    return;
  }
}

void ServerProcessBase::StartUnlessStoppedSince(std::uint64_t stopsSeen, const std::function<void()>& start) {
  std::lock_guard lock(lock_);
  if (closing_ || stopCount_ != stopsSeen) return;
  start();
}

std::uint64_t ServerProcessBase::StopCount() {
  std::lock_guard lock(lock_);
  return stopCount_;
}

void ServerProcessBase::RunDetached(std::function<void()> task) {
  {
    std::lock_guard lock(threadsMutex_);
    ++threads_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(threadsMutex_);
    --threads_;
    threadsDone_.notify_all();
  }).detach();
}

void ServerProcessBase::BeginShutdown() {
  std::lock_guard lock(lock_);
  closing_ = true;
}

void ServerProcessBase::WaitForThreads() {
  std::unique_lock lock(threadsMutex_);
  threadsDone_.wait(lock, [this] { return threads_ == 0; });
}

void ServerProcessBase::EnsureDataDir() const { mkdir(dataDir_.c_str(), 0700); }

bool ServerProcessBase::WriteServerFile(const std::string& path, const std::string& bytes) const {
  return WriteTextFile(path, bytes).ok();
}

bool ServerProcessBase::ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void ServerProcessBase::KillOrphanServer(const std::string& program, const std::string& configPath) {
  KillOrphanEngines(exeDir_, {program}, options_.procRoot, [&configPath](const std::vector<std::string>& argv) {
    return argv.size() >= 3 && argv[argv.size() - 2] == "-c" && argv.back() == configPath;
  });
}

void ServerProcessBase::ForgetWanted(const std::string& markerPath, const std::string& ruleName,
                                     const std::string& stoppedLine) {
  std::lock_guard lock(lock_);
  unlink(markerPath.c_str());
  if (port_ > 0) DeleteFirewallRule(ruleName);
  port_ = 0;
  Log(stoppedLine);
}

void ServerProcessBase::RecoverStart(std::uint64_t stopsSeen, bool (*portFree)(int), int port,
                                     const std::string& program, const std::string& configPath,
                                     const std::string& orphanLine, const std::function<void()>& start) {
  // A start or stop asked for meanwhile is newer than the marker.
  StartUnlessStoppedSince(stopsSeen, [&] {
    if (!portFree(port)) {
      Log(orphanLine);
      KillOrphanServer(program, configPath);
      std::this_thread::sleep_for(options_.orphanPause);
    }
    start();
  });
}

void ServerProcessBase::AddFirewallRule(const std::string& name, Transport transport, int port) {
  DeleteFirewallRule(name);
  const std::string error = firewall_->AddInboundRule(name, transport, port);
  // A rule that could not be added is not announced as added.
  if (!error.empty()) {
    Log("firewall: " + error);
    return;
  }
  Log(std::string("брандмауэр: разрешён входящий ") + (transport == Transport::kTcp ? "TCP " : "UDP ") +
      std::to_string(port));
}

void ServerProcessBase::DeleteFirewallRule(const std::string& name) {
  const std::string error = firewall_->DeleteRule(name);
  if (!error.empty()) Log("firewall: " + error);
}

KeyPair ServerProcessBase::RunKeyTool(const std::string& program, std::vector<std::string> args,
                                      const std::string& workDir, bool exactPublicLabel) {
  ProcessLauncher::Spec spec;
  spec.program = exeDir_ + "/" + program;
  spec.args = std::move(args);
  spec.workDir = workDir;
  bool started = false;
  const std::string output = CaptureProgramOutput(launcher_, spec, options_.keyToolLimitMs, &started);
  if (!started) return {};
  return ParseKeyLines(output, exactPublicLabel);
}

}  // namespace ql::helper
